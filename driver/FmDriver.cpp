#include "driver/FmDriver.h"

FmDriver::FmDriver(FmEngine* e) : engine(e) {}

void FmDriver::applyProgram(int32_t midiChannel, int32_t program) {
  MidiChannel& m = midiChannels[midiChannel];
  m.program = program;
  m.override = Tone::inheritAll();
}
