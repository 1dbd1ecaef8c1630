#pragma once
#include "core/ZelkInstrument.h"

class AudioEffect;

// The editor's edits as VST 2.4 host requests: beginEdit and endEdit around the automate request,
// and the display update for other state.
class VstHostEdits final : public ZelkInstrument::HostLink {
 public:
  explicit VstHostEdits(AudioEffect* effect) : effect_(effect) {}

  void beginEdit(int32_t index) override;
  void performEdit(int32_t index, float normalised) override;
  void endEdit(int32_t index) override;
  void stateChanged() override;

 private:
  AudioEffect* effect_;
};
