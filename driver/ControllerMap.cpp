/*
 * Turns MIDI control changes on one MIDI channel into driver state and OPM register writes. Two
 * tables built at compile time, one per controller map, give each controller number a Route: a
 * handler plus a small index into one of the row tables below. control picks the table through the
 * channel's extendedMap flag and dispatches on the handler. Most handlers first store a value in
 * MidiChannelState, then recompute the channel's effective tone with midiTone and rewrite the
 * affected registers on every OPM channel whose midiChannel is m. Data entry acts on whichever of
 * RPN or NRPN was selected last.
 */
#include "driver/ControllerMap.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "driver/FmDriver.h"
#include "engine/FmEngine.h"
#include "engine/OpmRegisters.h"

namespace {

using Handler = ControllerMap::Handler;
using Route = ControllerMap::Route;
using Table = ControllerMap::Table;
using LfoField = SoftModulation::LfoField;

// Clamp ceilings for values sent to the chip: 7 bits for LFO depth, 8 bits for LFO frequency.
constexpr int32_t kLevelMax = 127;
constexpr int32_t kLfrqMax = 255;
constexpr int32_t kControllerTop = 127;
// Bits in a controller value; fieldValue shifts right by this minus a field's width to scale it.
constexpr int32_t kControllerBits = 7;
constexpr int32_t kSwitchOn = 64;  // switch controllers: values from here up mean on
constexpr int32_t kPanPresetLeft = 1;
constexpr int32_t kPanPresetRight = 2;
constexpr int32_t kPanPresetCentre = 3;
constexpr int32_t kPanCentre = 64;
// Bend ranges outside 1..95 fall back to 2; see bendRangeOf.
constexpr int32_t kBendRangeMin = 1;
constexpr int32_t kBendRangeMax = 95;
constexpr int32_t kBendRangeDefault = 2;
constexpr int32_t kRpnBendRange = 0;
constexpr int32_t kLfoResetHold = 2;  // controller 74 with 0 holds the LFO, any other value runs it
constexpr int32_t kSwitchShift = 7;   // switch fields (NE, AMS-EN) hold their bit in register position 7
// Mask for bit 0 of the 8-bit LFRQ, the only bit controller 33 sets in the extended map.
constexpr int32_t kLfrqLowBit = 1;
constexpr int32_t kOperatorsPerControl = 4;

// NRPN numbers (high 7 bits << 8 | low 7 bits).
constexpr int32_t kNrpnChipClock = 0x0000;
constexpr int32_t kNrpnOutputLevel = 0x0001;
constexpr int32_t kNrpnOutputFilter = 0x0002;
constexpr int32_t kNrpnDirectValues = 0x7E00;
constexpr int32_t kNrpnDirectValuesAll = 0x7E7F;
constexpr int32_t kNrpnExtendedMap = 0x7F00;
constexpr int32_t kNrpnExtendedMapAll = 0x7F7F;

// The override family of the extended map: each controller stores a transformed value into one field
// of the MIDI channel's override and rewrites the register that holds it.
enum class Refresh { kPmd, kAmd, kWaveform, kConnection, kSensitivity, kNoise, kNone };

// Four consecutive controllers per operator field, in the order M1, C1, M2, C2.
struct OperatorControl {
  // First of the field's four controllers: for TL at 16, controllers 16..19 reach the four
  // operators.
  int32_t firstController;
  // Member of the override's operator that the controller writes.
  int32_t ToneOperator::*field;
  // Field width in bits; fieldValue scales the 0..127 controller value down to it.
  int32_t width;
  bool inverted;  // a higher controller value is louder or faster
  int32_t reg;    // register base rewritten (the total level goes through writeTotalLevel)
};
constexpr OperatorControl kOperatorControls[] = {
    {16, &ToneOperator::TL, 7, true, opm::kTotalLevel},
    {20, &ToneOperator::MUL, 4, false, opm::kDetuneMultiple},
    {24, &ToneOperator::DT1, 3, false, opm::kDetuneMultiple},
    {28, &ToneOperator::DT2, 2, false, opm::kDetune2Decay2},
    {39, &ToneOperator::KS, 2, false, opm::kKeyScaleAttack},
    {43, &ToneOperator::AR, 5, true, opm::kKeyScaleAttack},
    {47, &ToneOperator::D1R, 5, true, opm::kAmEnableDecay1},
    {51, &ToneOperator::D2R, 5, true, opm::kDetune2Decay2},
    {55, &ToneOperator::D1L, 4, true, opm::kDecayLevelRelease},
    {59, &ToneOperator::RR, 4, true, opm::kDecayLevelRelease},
    {70, &ToneOperator::AMS_EN, 1, false, opm::kAmEnableDecay1},
};

struct ChannelControl {
  // Controller number; field is the Tone member stored in the override, and refresh picks which
  // registers channelField rewrites afterwards.
  int32_t controller;
  int32_t Tone::*field;
  int32_t width;
  Refresh refresh;
};
constexpr ChannelControl kChannelControls[] = {
    {2, &Tone::PMD, 7, Refresh::kPmd},          {3, &Tone::AMD, 7, Refresh::kAmd},
    {12, &Tone::WF, 2, Refresh::kWaveform},     {14, &Tone::CON, 3, Refresh::kConnection},
    {15, &Tone::FL, 3, Refresh::kConnection},   {75, &Tone::PMS, 3, Refresh::kSensitivity},
    {76, &Tone::AMS, 2, Refresh::kSensitivity}, {80, &Tone::NE, 1, Refresh::kNoise},
    {82, &Tone::NFRQ, 5, Refresh::kNoise},      {93, &Tone::SLOT, 7, Refresh::kNone},
};

// Software LFO controllers: what each sets, on LFO 1 (index 0) or LFO 2.
struct SoftLfoControl {
  int32_t controller;
  int32_t lfo;
  LfoField field;
};
constexpr SoftLfoControl kSoftLfoControls[] = {
    {4, 0, LfoField::kDepth},  {8, 0, LfoField::kFrequency},    {9, 0, LfoField::kWave},
    {13, 0, LfoField::kSync},  {63, 0, LfoField::kDestination}, {85, 0, LfoField::kDelay},
    {36, 1, LfoField::kDepth}, {34, 1, LfoField::kFrequency},   {35, 1, LfoField::kWave},
    {37, 1, LfoField::kSync},  {68, 1, LfoField::kDestination}, {86, 1, LfoField::kDelay},
};

// Controllers both maps handle alike.
constexpr std::pair<int32_t, Handler> kSharedControls[] = {
    {5, Handler::kGlideTime},     {6, Handler::kDataEntry},      {7, Handler::kVolume},
    {10, Handler::kPan},          {11, Handler::kExpression},    {65, Handler::kGlideOn},
    {78, Handler::kLfoDelay},     {84, Handler::kLastNote},      {98, Handler::kNrpnLow},
    {99, Handler::kNrpnHigh},     {100, Handler::kRpnLow},       {101, Handler::kRpnHigh},
    {120, Handler::kAllSoundOff}, {121, Handler::kResetChannel}, {122, Handler::kChipMute},
    {123, Handler::kAllNotesOff}, {126, Handler::kMonoMode},     {127, Handler::kPolyMode},
};

// Extended-map controllers with handlers of their own; the velocity-sense rows carry an operator's
// storage index as their Route index.
constexpr std::pair<int32_t, Route> kExtendedControls[] = {
    {1, {Handler::kLfrqHigh, 0}},
    {33, {Handler::kLfrqLow, 0}},
    {74, {Handler::kLfoReset, 0}},
    {77, {Handler::kPanPreset, 0}},
    {79, {Handler::kEnvelopeSelect, 0}},
    {81, {Handler::kBendRange, 0}},
    {83, {Handler::kLfoResetOnKey, 0}},
    {87, {Handler::kVelocitySense, kStoreM1}},
    {88, {Handler::kVelocitySense, kStoreC1}},
    {89, {Handler::kVelocitySense, kStoreM2}},
    {90, {Handler::kVelocitySense, kStoreC2}},
    {92, {Handler::kProgram, 0}},
};

// Basic-map offset controllers: AMD, PMD and the LFO frequency offset high byte each answer two
// controller numbers, as do the AMD and PMD low bytes.
constexpr std::pair<int32_t, Route> kBasicControls[] = {
    {1, {Handler::kAmdHigh, 0}},  {12, {Handler::kAmdHigh, 0}},       {2, {Handler::kPmdHigh, 0}},
    {13, {Handler::kPmdHigh, 0}}, {3, {Handler::kLfrqOffsetHigh, 0}}, {76, {Handler::kLfrqOffsetHigh, 0}},
    {33, {Handler::kAmdLow, 0}},  {44, {Handler::kAmdLow, 0}},        {34, {Handler::kPmdLow, 0}},
    {45, {Handler::kPmdLow, 0}},  {35, {Handler::kLfrqOffsetLow, 0}},
};
constexpr int32_t kCcBasicTlHigh = 16;  // 16..19: M1, M2, C1, C2 in storage order
constexpr int32_t kCcBasicTlLow = 48;   // 48..51

// Envelope and detector controllers (their handlers sort them out further).
constexpr int32_t kEnvelopeControls[] = {95, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113};
constexpr int32_t kDetectorControls[] = {LevelDetectorControl::kCcRatio, LevelDetectorControl::kCcLink,
                                         LevelDetectorControl::kCcThreshold, LevelDetectorControl::kCcAttack,
                                         LevelDetectorControl::kCcRelease};

// Tables are filled in order of precedence: a controller keeps the first handler given to it.
constexpr void put(Table& t, int32_t cc, Route r) {
  // A slot that is already filled keeps its route, so a later list can never displace an earlier
  // one.
  if (t[static_cast<size_t>(cc)].handler == Handler::kNone) t[static_cast<size_t>(cc)] = r;
}

// Builds the extended map in order of precedence: operator fields, tone fields, software LFOs,
// envelope, detector, shared, then extended controllers. Each route's index is its row in the
// matching table, which control uses to find the row again.
constexpr Table extendedTable() {
  Table t{};
  for (size_t row = 0; row < std::size(kOperatorControls); ++row) {
    // k is the presentation position (M1, C1, M2, C2); operatorField recovers it as cc minus
    // firstController.
    for (int32_t k = 0; k < kOperatorsPerControl; ++k)
      put(t, kOperatorControls[row].firstController + k,
          {Handler::kOperatorField, static_cast<uint8_t>(row)});
  }
  for (size_t row = 0; row < std::size(kChannelControls); ++row)
    put(t, kChannelControls[row].controller, {Handler::kChannelField, static_cast<uint8_t>(row)});
  for (size_t row = 0; row < std::size(kSoftLfoControls); ++row)
    put(t, kSoftLfoControls[row].controller, {Handler::kSoftLfo, static_cast<uint8_t>(row)});
  for (int32_t cc : kEnvelopeControls) put(t, cc, {Handler::kEnvelope, 0});
  for (int32_t cc : kDetectorControls) put(t, cc, {Handler::kDetector, 0});
  for (const auto& [cc, h] : kSharedControls) put(t, cc, {h, 0});
  for (const auto& [cc, r] : kExtendedControls) put(t, cc, r);
  return t;
}

// Builds the basic map: shared controllers first, then the offset controllers, whose total-level
// routes carry the storage index directly.
constexpr Table basicTable() {
  Table t{};
  for (const auto& [cc, h] : kSharedControls) put(t, cc, {h, 0});
  for (const auto& [cc, r] : kBasicControls) put(t, cc, r);
  // Controllers 16 + i and 48 + i set the high and low byte of tlOffset[i].
  for (int32_t i = 0; i < kOperatorsPerControl; ++i) {
    put(t, kCcBasicTlHigh + i, {Handler::kTlHigh, static_cast<uint8_t>(i)});
    put(t, kCcBasicTlLow + i, {Handler::kTlLow, static_cast<uint8_t>(i)});
  }
  return t;
}

// Both tables are computed at compile time, so route is a plain array index.
constexpr Table kExtendedMap = extendedTable();
constexpr Table kBasicMap = basicTable();

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) {
  return std::min(std::max(v, lo), hi);
}

// Offset fields: a controller sets the high byte (bits 8-14) or, times two, the low byte.
int32_t withHighByte(int32_t offset, int32_t value) {
  // Example: offset 0x0034 with value 0x40 gives 0x4034; the low byte survives.
  return ((offset & 0x00FF) | (value << 8)) & 0xFFFF;
}
int32_t withLowByte(int32_t offset, int32_t value) {
  // Example: offset 0x4034 with value 0x7F gives 0x40FE; the high byte survives.
  return ((offset & 0xFF00) | (value * 2)) & 0xFFFF;
}

int32_t bendRangeOf(int32_t value) {
  // Example: 12 stays 12; 0 and 96 both give 2.
  return value < kBendRangeMin || value > kBendRangeMax ? kBendRangeDefault : value;
}

}  // namespace

// Controller numbers outside 0..kControllers-1 get an empty route, the same as an unfilled table
// slot.
const ControllerMap::Route& ControllerMap::route(bool extendedMap, int32_t cc) {
  static constexpr Route kNoRoute{};
  if (cc < 0 || cc >= kControllers) return kNoRoute;
  return (extendedMap ? kExtendedMap : kBasicMap)[static_cast<size_t>(cc)];
}

// Returns false when the channel's current map gives cc no handler, or when the envelope or
// detector handler declines it. Because the map is chosen on each call from mc.extendedMap, NRPN
// 0x7F00 switches maps for every later controller.
bool ControllerMap::control(int32_t m, int32_t cc, int32_t value) {
  MidiChannelState& mc = d_.midiChannels_[m];
  const Route r = route(mc.extendedMap, cc);
  switch (r.handler) {
    case Handler::kNone:
      return false;
    case Handler::kOperatorField:
      operatorField(m, cc, r.index, value);
      return true;
    case Handler::kChannelField:
      channelField(m, r.index, value);
      return true;
    case Handler::kSoftLfo: {
      const SoftLfoControl& s = kSoftLfoControls[r.index];
      d_.modulation_.setLfo(m, s.lfo, s.field, value);
      return true;
    }
    case Handler::kEnvelope:
      return d_.modulation_.setEnvelope(m, cc, value);
    case Handler::kDetector:
      return d_.detectors_.control(mc, m, cc, value);
    case Handler::kGlideTime:
      // Only stored; nothing is written to the chip here.
      mc.glideTime = value;
      return true;
    case Handler::kDataEntry:
      dataEntry(m, value);
      return true;
    case Handler::kVolume:
      mc.volume = value;
      // Stored first, then refreshGain either rewrites total levels or writes the value to the
      // engine's volume register.
      refreshGain(m, opm::kVolume, value);
      return true;
    case Handler::kPan:
      setPan(m, value);
      return true;
    case Handler::kExpression:
      mc.expression = value;
      refreshGain(m, opm::kExpression, value);
      return true;
    case Handler::kGlideOn:
      // Switch controller: 64..127 turn glide on, 0..63 turn it off.
      mc.glideOn = value >= kSwitchOn;
      return true;
    case Handler::kLfoDelay:
      mc.lfoDelayTime = value;
      return true;
    case Handler::kLastNote:
      mc.lastNote = value;
      return true;
    case Handler::kNrpnLow:
      // The NRPN number keeps its high 7 bits at bits 8..14: high 0x7E then low 0x7F gives 0x7E7F.
      // Clearing rpnSelected sends the next data entry to the NRPN branch.
      mc.nrpn = (mc.nrpn & 0x7F00) | value;
      mc.rpnSelected = false;
      return true;
    case Handler::kNrpnHigh:
      mc.nrpn = (mc.nrpn & 0x7F) | (value << 8);
      mc.rpnSelected = false;
      return true;
    case Handler::kRpnLow:
      // Same layout for RPN; setting rpnSelected routes data entry to the RPN branch.
      mc.rpn = (mc.rpn & 0x7F00) | value;
      mc.rpnSelected = true;
      return true;
    case Handler::kRpnHigh:
      mc.rpn = (mc.rpn & 0x7F) | (value << 8);
      mc.rpnSelected = true;
      return true;
    case Handler::kAllSoundOff:
      d_.allSoundOff(m);
      return true;
    case Handler::kResetChannel:
      d_.resetChannel(m);
      return true;
    case Handler::kChipMute:
      // Acts only with a real chip attached: 127 unmutes, 0 mutes, any other value changes
      // nothing.
      if (d_.realChip() != nullptr && value == kControllerTop) d_.engine_->mute = false;
      if (d_.realChip() != nullptr && value == 0) d_.engine_->mute = true;
      return true;
    case Handler::kAllNotesOff:
      d_.allNotesOff(m);
      return true;
    case Handler::kMonoMode:
      d_.setPolyMode(false);
      return true;
    case Handler::kPolyMode:
      d_.setPolyMode(true);
      // Values from 64 up pass true to setFirstFree, lower values false.
      d_.voices_.setFirstFree(value >= kSwitchOn);
      return true;
    case Handler::kLfrqHigh: {
      // An override LFRQ of -1 is read as 0. The value supplies bits 1..7 and the old bit 0 stays,
      // so from 0 a value of 100 gives 200.
      const int32_t lfrq = mc.override.LFRQ == -1 ? 0 : mc.override.LFRQ;
      setLfrqOverride(m, ((value & 0x7F) << 1) | (lfrq & kLfrqLowBit));
      return true;
    }
    case Handler::kLfrqLow: {
      const int32_t lfrq = mc.override.LFRQ == -1 ? 0 : mc.override.LFRQ;
      // Only bit 0 changes: from 200, a value of 1 gives 201.
      setLfrqOverride(m, (lfrq & ~kLfrqLowBit) | (value & kLfrqLowBit));
      return true;
    }
    case Handler::kLfoReset:
      lfoReset(m, value);
      return true;
    case Handler::kPanPreset:
      // Only 1, 2 and 3 act: hard left 0, hard right 127, centre 64; other values are ignored.
      if (value == kPanPresetLeft) setPan(m, 0);
      if (value == kPanPresetRight) setPan(m, kControllerTop);
      if (value == kPanPresetCentre) setPan(m, kPanCentre);
      return true;
    case Handler::kEnvelopeSelect:
      mc.envelopeSelect = value;
      return true;
    case Handler::kBendRange:
      mc.bendRange = bendRangeOf(value);
      return true;
    case Handler::kLfoResetOnKey:
      mc.lfoResetOnKey = value != 0;
      return true;
    case Handler::kVelocitySense:
      // r.index is the operator's storage index taken from kExtendedControls.
      mc.velocitySense[r.index] = value;
      return true;
    case Handler::kProgram:
      d_.applyProgram(m, value);
      return true;
    case Handler::kAmdHigh:
    case Handler::kPmdHigh:
    case Handler::kLfrqOffsetHigh:
      depthOffsetHigh(m, r.handler, value);
      return true;
    case Handler::kAmdLow:
      // Low bytes are only stored; unlike the high-byte handlers, no register is rewritten here.
      mc.amdOffset = withLowByte(mc.amdOffset, value);
      return true;
    case Handler::kPmdLow:
      mc.pmdOffset = withLowByte(mc.pmdOffset, value);
      return true;
    case Handler::kLfrqOffsetLow:
      mc.lfrqOffset = withLowByte(mc.lfrqOffset, value);
      return true;
    case Handler::kTlHigh:
      tlOffsetHigh(m, r.index, value);
      return true;
    case Handler::kTlLow:
      mc.tlOffset[r.index] = withLowByte(mc.tlOffset[r.index], value);
      return true;
  }
  // Reached only if r.handler holds a value that no case names.
  return false;
}

// Scales a 7-bit controller value into a width-bit field. Direct values skip scaling and keep the
// low bits: 100 at width 4 gives 4. Otherwise 100 at width 4 gives 100 >> 3 = 12, and an inverted
// width-7 field gives 127 - 100 = 27.
int32_t ControllerMap::fieldValue(int32_t m, int32_t value, int32_t width, bool inverted) const {
  const int32_t top = (1 << width) - 1;
  if (d_.midiChannels_[m].directValues) return value & top;
  const int32_t scaled = value >> (kControllerBits - width);
  return inverted ? top - scaled : scaled;
}

// Stores one operator field in the override, then rewrites that operator's register on every OPM
// channel playing MIDI channel m.
void ControllerMap::operatorField(int32_t m, int32_t cc, int32_t row, int32_t value) {
  const OperatorControl& oc = kOperatorControls[row];
  // cc - firstController is the position in M1, C1, M2, C2 order; storageOfPresentation turns it
  // into the index op[] uses.
  const int32_t i = storageOfPresentation(cc - oc.firstController);
  int32_t v = fieldValue(m, value, oc.width, oc.inverted);
  // AMS-EN is a 1-bit field kept at bit 7, so 1 becomes 128.
  if (oc.field == &ToneOperator::AMS_EN) v <<= kSwitchShift;
  d_.midiChannels_[m].override.op[i].*oc.field = v;
  // The effective tone is read once, after the store, so every OPM channel receives the same
  // values.
  const Tone e = d_.midiTone(m);
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    if (d_.opmChannels_[ch].midiChannel != m) continue;
    // Total level goes through writeTotalLevel; other register bases, some shared by two fields
    // such as MUL and DT1, are rewritten whole from e.op[i].
    if (oc.reg == opm::kTotalLevel) {
      d_.writeTotalLevel(ch, i, e.op[i].TL);
    } else {
      d_.writeOperator(ch, i, oc.reg, e.op[i]);
    }
  }
}

// Stores a channel-wide tone field in the override and refreshes the registers its Refresh kind
// names on each OPM channel of m.
void ControllerMap::channelField(int32_t m, int32_t row, int32_t value) {
  const ChannelControl& cc = kChannelControls[row];
  MidiChannelState& mc = d_.midiChannels_[m];
  int32_t v = fieldValue(m, value, cc.width, false);
  // NE is also kept at bit 7.
  if (cc.field == &Tone::NE) v <<= kSwitchShift;
  mc.override.*cc.field = v;
  const Tone e = d_.midiTone(m);
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    if (d_.opmChannels_[ch].midiChannel != m) continue;
    switch (cc.refresh) {
      case Refresh::kPmd:
        // LFO registers are written only where lfoWritable allows; PMD and AMD share kLfoDepth and
        // differ only by kDepthIsPitch.
        if (d_.lfoWritable(ch)) {
          d_.selectThenWrite(ch, opm::kLfoDepth, clampTo(e.PMD, 0, kLevelMax) | opm::kDepthIsPitch);
        }
        break;
      case Refresh::kAmd:
        if (d_.lfoWritable(ch)) d_.selectThenWrite(ch, opm::kLfoDepth, clampTo(e.AMD, 0, kLevelMax));
        break;
      case Refresh::kWaveform:
        // The waveform comes from channelTone(ch), not from the MIDI channel's effective tone.
        if (d_.lfoWritable(ch)) d_.selectThenWrite(ch, opm::kLfoWaveform, d_.channelTone(ch).WF);
        break;
      case Refresh::kConnection:
        // CON and FL both go through updateConnection together with the channel's pan.
        d_.updateConnection(ch, mc.pan);
        break;
      case Refresh::kSensitivity:
        // The sensitivity register is per OPM channel, at kSensitivity + ch.
        d_.selectThenWrite(ch, opm::kSensitivity + ch, (e.PMS << opm::kPmsShift) | (e.AMS & opm::kAmsMask));
        break;
      case Refresh::kNoise:
        d_.selectThenWrite(ch, opm::kNoise, (e.NE & opm::kNoiseEnable) | (e.NFRQ & opm::kNoiseFrequencyMask));
        break;
      case Refresh::kNone:
        // SLOT is only stored; no register is rewritten here.
        break;
    }
  }
}

// Stores the override LFRQ, then writes it plus lfrqAmount(), clamped to 0..255, to each
// LFO-writable OPM channel of m.
void ControllerMap::setLfrqOverride(int32_t m, int32_t lfrq) {
  MidiChannelState& mc = d_.midiChannels_[m];
  mc.override.LFRQ = lfrq;
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    if (d_.opmChannels_[ch].midiChannel == m && d_.lfoWritable(ch)) {
      d_.selectThenWrite(ch, opm::kLfoFrequency, clampTo(lfrq + mc.lfrqAmount(), 0, kLfrqMax));
    }
  }
}

void ControllerMap::lfoReset(int32_t m, int32_t value) {
  // Value 0 writes 2 and holds the LFO; any other value writes 0 and lets it run.
  const int32_t x = value == 0 ? kLfoResetHold : 0;
  // With a real chip, the LFO control register gets one direct write regardless of which channels
  // m owns; otherwise each OPM channel of m gets its own write.
  if (d_.realChip() != nullptr) {
    d_.writeRegister(opm::kLfoControl, x);
    return;
  }
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    if (d_.opmChannels_[ch].midiChannel == m) d_.selectThenWrite(ch, opm::kLfoControl, x);
  }
}

// Stores pan on the MIDI channel, then reruns updateConnection with it on each OPM channel of m.
void ControllerMap::setPan(int32_t m, int32_t pan) {
  d_.midiChannels_[m].pan = pan;
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    if (d_.opmChannels_[ch].midiChannel == m) d_.updateConnection(ch, pan);
  }
}

void ControllerMap::refreshGain(int32_t m, int32_t engineRegister, int32_t value) {
  // When foldsGains holds, the engine register is not written; all four total levels are rewritten
  // from the effective tone instead.
  if (d_.foldsGains()) {
    const Tone e = d_.midiTone(m);
    for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
      if (d_.opmChannels_[ch].midiChannel != m) continue;
      for (int32_t i = 0; i < 4; ++i) d_.writeTotalLevel(ch, i, e.op[i].TL);
    }
    return;
  }
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    if (d_.opmChannels_[ch].midiChannel == m) d_.selectThenWrite(ch, engineRegister, value);
  }
}

// Sets the high byte of one of three offsets, then rewrites the matching LFO register on OPM
// channels of m that hold a key and allow LFO writes.
void ControllerMap::depthOffsetHigh(int32_t m, Handler handler, int32_t value) {
  MidiChannelState& mc = d_.midiChannels_[m];
  // A reference into the state, so withHighByte updates the chosen offset in place.
  int32_t& offset = handler == Handler::kAmdHigh   ? mc.amdOffset
                    : handler == Handler::kPmdHigh ? mc.pmdOffset
                                                   : mc.lfrqOffset;
  offset = withHighByte(offset, value);
  const Tone e = d_.midiTone(m);
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    const OpmChannelState& c = d_.opmChannels_[ch];
    if (c.midiChannel != m || !c.holdsKey() || !d_.lfoWritable(ch)) continue;
    if (handler == Handler::kAmdHigh) {
      // 64 is neutral: AMD 40 with value 80 writes 56, while value 0 gives 40 - 64, clamped to 0.
      d_.selectThenWrite(ch, opm::kLfoDepth, clampTo(e.AMD + value - kSwitchOn, 0, kLevelMax));
    } else if (handler == Handler::kPmdHigh) {
      d_.selectThenWrite(ch, opm::kLfoDepth,
                         clampTo(e.PMD + value - kSwitchOn, 0, kLevelMax) | opm::kDepthIsPitch);
    } else {
      // The LFRQ branch uses lfrqAmount() rather than the controller value directly.
      d_.selectThenWrite(ch, opm::kLfoFrequency, clampTo(e.LFRQ + mc.lfrqAmount(), 0, kLfrqMax));
    }
  }
}

// Sets the high byte of operator i's total-level offset and rewrites that operator's total level
// on OPM channels of m that hold a key.
void ControllerMap::tlOffsetHigh(int32_t m, int32_t i, int32_t value) {
  MidiChannelState& mc = d_.midiChannels_[m];
  mc.tlOffset[i] = withHighByte(mc.tlOffset[i], value);
  // The new offset enters once, through writeTotalLevel, as in every other total-level write.
  const Tone e = d_.midiTone(m);
  for (int32_t ch = 0; ch < FmDriver::kOpmChannels; ++ch) {
    const OpmChannelState& c = d_.opmChannels_[ch];
    if (c.midiChannel == m && c.holdsKey()) d_.writeTotalLevel(ch, i, e.op[i].TL);
  }
}

// Whichever of RPN or NRPN was selected last decides what the value means. Of the RPNs only 0
// (bend range) acts, and unknown NRPN numbers are ignored.
void ControllerMap::dataEntry(int32_t m, int32_t value) {
  MidiChannelState& mc = d_.midiChannels_[m];
  if (mc.rpnSelected) {
    if (mc.rpn == kRpnBendRange) mc.bendRange = bendRangeOf(value);
    return;
  }
  switch (mc.nrpn) {
    case kNrpnChipClock:
      d_.setChipClock(value);
      break;
    case kNrpnOutputLevel:
      // The output level goes to the register unchanged; the filter is a switch, set to 1 from 64
      // up.
      d_.writeRegister(opm::kOutputLevel, value);
      break;
    case kNrpnOutputFilter:
      d_.writeRegister(opm::kOutputFilter, value >= kSwitchOn ? 1 : 0);
      break;
    // 0x7E00 and 0x7F00 set a flag on this channel only, and their 0x..7F forms set it on every
    // MIDI channel; any nonzero value turns the flag on.
    case kNrpnDirectValues:
      mc.directValues = value != 0;
      break;
    case kNrpnDirectValuesAll:
      for (MidiChannelState& each : d_.midiChannels_) each.directValues = value != 0;
      break;
    case kNrpnExtendedMap:
      mc.extendedMap = value != 0;
      break;
    case kNrpnExtendedMapAll:
      for (MidiChannelState& each : d_.midiChannels_) each.extendedMap = value != 0;
      break;
    default:
      break;
  }
}
