/*
 * Default editor behaviour: registration with the owning effect, a rectangle kept inside the
 * editor, and open state held as the host's window pointer.
 */
#include "formats/vst2/AEffEditor.h"

#include "formats/vst2/AudioEffect.h"

AEffEditor::AEffEditor(AudioEffect* owner) : effect(owner) {
  if (effect != nullptr) effect->setEditor(this);
}

bool AEffEditor::getRect(ERect** out) {
  if (out == nullptr) return false;
  *out = &rect;
  return true;
}

bool AEffEditor::open(void* parent) {
  systemWindow = parent;
  return parent != nullptr;
}

void AEffEditor::close() { systemWindow = nullptr; }
