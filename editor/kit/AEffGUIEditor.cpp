/*
 * Links host and frame: close deletes the frame, idle and keys reach it only while it exists, and
 * edit brackets go to the effect when there is one.
 */
#include "editor/kit/AEffGUIEditor.h"

#include "editor/kit/CFrame.h"
#include "editor/kit/offscreen/COffscreenWindow.h"
#include "vst/AudioEffect.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* owner) : AEffEditor(owner) {}

AEffGUIEditor::~AEffGUIEditor() {
  // The qualified call runs this class's close and not a subclass override.
  AEffGUIEditor::close();
}

void AEffGUIEditor::close() {
  delete frame;
  frame = nullptr;
  AEffEditor::close();
}

void AEffGUIEditor::idle() {
  if (frame) frame->idle();
}

bool AEffGUIEditor::onKeyDown(VstKeyCode& key) {
  return frame ? frame->onKeyDown(key) : false;
}

void AEffGUIEditor::beginEdit(int32_t index) {
  if (effect) effect->beginEdit(index);
}

void AEffGUIEditor::endEdit(int32_t index) {
  if (effect) effect->endEdit(index);
}

std::unique_ptr<CWindowBackend> AEffGUIEditor::createWindow(void* parent, const CRect& size) {
  if (parent == nullptr) return std::make_unique<COffscreenWindow>();
  return createPlatformWindow(parent, size);
}
