/*
 * Writes an engine's constants and tables as text lines of the form "name index value". dump
 * prints each element of any iterable table, counting up from firstIndex, and scalar prints one
 * value at index 0. dumpTables fixes the order and the names. Every value passes through
 * static_cast<int32_t>, so a floating-point entry is truncated toward zero.
 */
#include "tools/TableDump.h"

#include <cstdint>

#include "engine/FmEngine.h"

namespace {

template <typename Table>
void dump(FILE* out, const char* name, const Table& table, int32_t firstIndex = 0) {
  int32_t index = firstIndex;
  for (const auto& v : table) std::fprintf(out, "%s %d %d\n", name, index++, static_cast<int32_t>(v));
}

void scalar(FILE* out, const char* name, int32_t value) {
  std::fprintf(out, "%s 0 %d\n", name, value);
}

}  // namespace

void dumpTables(const FmEngine& engine, FILE* out) {
  const FmTables& t = engine.tables();
  scalar(out, "outputRate", t.outputRate);
  scalar(out, "chipRate", t.chipRate);
  scalar(out, "noiseStep", t.noiseStep);
  scalar(out, "lfoIncrement", engine.lfo(0).increment());
  dump(out, "sine", t.sine);
  dump(out, "expLevel", t.expLevelTable, FmTables::kLevelLowest);
  dump(out, "noiseLevel", t.noiseLevelTable, FmTables::kLevelLowest);
  dump(out, "decayLevel", t.decayLevel);
  dump(out, "slotToOperator", t.slotToOperator);
  dump(out, "phaseOctave", FmTables::kPhaseOctave);
  dump(out, "phaseIncrement", t.phaseIncrement);
  dump(out, "detune1", FmTables::kDetune1);
  dump(out, "detune1Scaled", t.detune1Scaled);
  dump(out, "detune2Offset", FmTables::kDetune2Offset);
  // kEnvelopeRate is a table of mask and step pairs. It is printed as two series, all masks then
  // all steps, so each line keeps three fields.
  for (int32_t i = 0; i < FmTables::kEnvelopeRates; ++i) {
    std::fprintf(out, "envelopeRate.mask %d %d\n", i, FmTables::kEnvelopeRate[i].mask);
  }
  for (int32_t i = 0; i < FmTables::kEnvelopeRates; ++i) {
    std::fprintf(out, "envelopeRate.step %d %d\n", i, FmTables::kEnvelopeRate[i].step);
  }
  dump(out, "panLeft", t.panLeft);
  dump(out, "panRight", t.panRight);
  dump(out, "pmsMultiplier", FmLfo::kPmsMultiplier);
  dump(out, "pmsShift", FmLfo::kPmsShift);
  dump(out, "lfoPitchSaw", FmLfo::kPitchSaw);
  dump(out, "lfoPitchTriangle", FmLfo::kPitchTriangle);
  dump(out, "lfoAmplitudeSaw", FmLfo::kAmplitudeSaw);
  dump(out, "lfoAmplitudeTriangle", FmLfo::kAmplitudeTriangle);
}
