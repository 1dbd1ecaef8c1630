/*
 * Puts the instrument's ZELKEdit behind the host's editor calls; the editor's size requests update
 * the reported rect and reach the host.
 */
#include "formats/vst2/ZELKVstEditor.h"

#include "formats/vst2/AudioEffect.h"

ZELKVstEditor::ZELKVstEditor(AudioEffect* owner, EditorModel* model)
    : AEffEditor(owner), editor_(model, this) {}

void ZELKVstEditor::takeSize(CPoint size) {
  // ERect is top, left, bottom, right, so 800 by 600 gives {0, 0, 600, 800}.
  rect = ERect{0, 0, static_cast<int16_t>(size.y), static_cast<int16_t>(size.x)};
}

bool ZELKVstEditor::getRect(ERect** out) {
  takeSize(editor_.windowSize());
  return AEffEditor::getRect(out);
}

void ZELKVstEditor::requestWindowSize(int32_t width, int32_t height) {
  takeSize(CPoint{width, height});
  if (effect != nullptr) effect->callHost(kHostSizeWindow, width, height);
}

bool ZELKVstEditor::open(void* parent) {
  if (!editor_.open(parent)) return false;
  // The window is kept only once the editor opened.
  systemWindow = parent;
  return true;
}

void ZELKVstEditor::close() {
  editor_.close();
  AEffEditor::close();
}

void ZELKVstEditor::idle() {
  editor_.idle();
}

bool ZELKVstEditor::onKeyDown(VstKeyCode& key) {
  // The kit numbers keys as the host does.
  CKeyCode kitKey{key.character, key.virt, key.modifier};
  return editor_.onKeyDown(kitKey);
}
