#pragma once
#include <cstdint>

class FmEngine;
struct MidiChannelState;
struct OpmChannelState;

// The MIDI channels' level detectors (the engine runs them): controllers 94 and 114..117 set a MIDI
// channel's detector fields and push them into the engine, and the detector's current gain becomes
// the attenuation asked of the carriers. No register is written. Audio thread only.
class LevelDetectorControl {
 public:
  static constexpr int32_t kCcRatio = 94;
  static constexpr int32_t kCcLink = 114;
  static constexpr int32_t kCcThreshold = 115;
  static constexpr int32_t kCcAttack = 116;
  static constexpr int32_t kCcRelease = 117;

  explicit LevelDetectorControl(FmEngine* engine) : engine_(engine) {}

  // One of the detector controllers for MIDI channel m; answers false for any other controller.
  bool control(MidiChannelState& mc, int32_t m, int32_t cc, int32_t value);
  // The reset values of MIDI channel m's detector, pushed into the engine.
  void reset(MidiChannelState& mc, int32_t m);
  // c's compGain from the engine's current gain of its MIDI channel's detector.
  void refreshCompGain(OpmChannelState& c, const MidiChannelState& mc) const;

  void setLink(MidiChannelState& mc, int32_t m, int32_t value);
  void setThreshold(MidiChannelState& mc, int32_t m, int32_t value);
  void setRatio(MidiChannelState& mc, int32_t m, int32_t value);
  void setAttack(MidiChannelState& mc, int32_t m, int32_t value);
  void setRelease(MidiChannelState& mc, int32_t m, int32_t value);

 private:
  FmEngine* engine_;  // not owned
};
