#pragma once
#include <array>
#include <cstdint>

class FmDriver;

// The MIDI controllers the driver consumes: one table per controller map (extended and basic) from
// controller number to its handler, and the handlers, which change the MIDI channel's state and
// rewrite the registers that depend on it. Audio thread only.
class ControllerMap {
 public:
  // What a controller does; `index` in its route picks the row of a field table or an operator.
  enum class Handler : uint8_t {
    kNone,
    kOperatorField,  // index: row of the operator field table
    kChannelField,   // index: row of the channel field table
    kSoftLfo,        // index: row of the software LFO table
    kEnvelope,
    kDetector,
    kGlideTime,
    kDataEntry,
    kVolume,
    kPan,
    kExpression,
    kGlideOn,
    kLfoDelay,
    kLastNote,
    kNrpnLow,
    kNrpnHigh,
    kRpnLow,
    kRpnHigh,
    kAllSoundOff,
    kResetChannel,
    kChipMute,
    kAllNotesOff,
    kMonoMode,
    kPolyMode,
    kLfrqHigh,
    kLfrqLow,
    kLfoReset,
    kPanPreset,
    kEnvelopeSelect,
    kBendRange,
    kLfoResetOnKey,
    kVelocitySense,  // index: operator storage index
    kProgram,
    kAmdHigh,
    kPmdHigh,
    kLfrqOffsetHigh,
    kAmdLow,
    kPmdLow,
    kLfrqOffsetLow,
    kTlHigh,  // index: operator storage index
    kTlLow,   // index: operator storage index
  };
  struct Route {
    Handler handler = Handler::kNone;
    uint8_t index = 0;
  };
  static constexpr int32_t kControllers = 128;
  using Table = std::array<Route, kControllers>;

  explicit ControllerMap(FmDriver& driver) : d_(driver) {}

  // The route of controller cc (0..127) in the extended or the basic map.
  static const Route& route(bool extendedMap, int32_t cc);
  // Answers whether the driver consumed controller cc (value 0..127) of MIDI channel m.
  bool control(int32_t m, int32_t cc, int32_t value);

 private:
  void operatorField(int32_t m, int32_t cc, int32_t row, int32_t value);
  void channelField(int32_t m, int32_t row, int32_t value);
  // Controller value for an override field `width` bits wide (scaled or raw, inverted or not).
  int32_t fieldValue(int32_t m, int32_t value, int32_t width, bool inverted) const;
  void setLfrqOverride(int32_t m, int32_t lfrq);
  void setPan(int32_t m, int32_t pan);
  // Volume (CC 7) or expression (CC 11): folded into the carriers or sent to the engine register.
  void refreshGain(int32_t m, int32_t engineRegister, int32_t value);
  void dataEntry(int32_t m, int32_t value);
  void lfoReset(int32_t m, int32_t value);
  // Basic map: a new high byte of the AMD, PMD or LFRQ offset rewrites the register of every held channel.
  void depthOffsetHigh(int32_t m, Handler handler, int32_t value);
  void tlOffsetHigh(int32_t m, int32_t i, int32_t value);

  FmDriver& d_;
};
