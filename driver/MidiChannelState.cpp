#include "driver/MidiChannelState.h"

void MidiChannelState::reset() {
  MidiChannelState fresh;
  fresh.program = program;
  fresh.bend = bend;
  fresh.extendedMap = extendedMap;
  *this = fresh;
  clearProgramSettings();
}

void MidiChannelState::clearProgramSettings() {
  override = Tone::inheritAll();
  for (int32_t& s : velocitySense) s = -1;
}
