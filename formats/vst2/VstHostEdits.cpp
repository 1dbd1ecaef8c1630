/*
 * Forwards each editor edit to the owning effect, and redraws the host's display for other state
 * changes.
 */
#include "formats/vst2/VstHostEdits.h"

#include "formats/vst2/AudioEffect.h"

void VstHostEdits::beginEdit(int32_t index) {
  effect_->beginEdit(index);
}

void VstHostEdits::performEdit(int32_t index, float normalised) {
  effect_->automate(index, normalised);
}

void VstHostEdits::endEdit(int32_t index) {
  effect_->endEdit(index);
}

void VstHostEdits::stateChanged() {
  effect_->updateDisplay();
}
