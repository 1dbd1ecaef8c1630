#pragma once
#include <cstdint>

class FmDriver;

// The software modulation of the OPM channels (two software LFOs and 128 modulation envelopes each)
// and the driver's 100 Hz tick that steps them and refreshes what they modulate: levels, pitch,
// connection and the LFO frequency. Audio thread only.
class SoftModulation {
 public:
  // What a software LFO controller sets.
  enum class LfoField { kDepth, kFrequency, kWave, kSync, kDestination, kDelay };

  explicit SoftModulation(FmDriver& driver) : d_(driver) {}

  // Construction: channel ch's two LFO units for a step rate of 100 per second.
  void initUnits(int32_t ch);
  // Note-on: configures the two software LFOs from the MIDI channel's settings and restarts every
  // modulation envelope of ch.
  void start(int32_t ch);
  // Note-off: every modulation envelope of ch enters its release stage.
  void release(int32_t ch);
  // Envelope k of ch and its output times depth (0 when none is positive) for the LFO frequency.
  int32_t envelopeLfoProduct(int32_t ch, int32_t k) const;

  // A software LFO controller of MIDI channel m: the setting of LFO `lfo`, and at once the units of
  // its sounding (and released) channels.
  void setLfo(int32_t m, int32_t lfo, LfoField field, int32_t value);
  // An envelope controller (destination, depth, loops, stage times and levels) of MIDI channel m, on
  // the envelope its selection names; false for any other controller.
  bool setEnvelope(int32_t m, int32_t cc, int32_t value);

  // The 100 Hz tick; its writes carry stamp 0 of the next block.
  void tick();

 private:
  // When folding has started or ended since the last tick, sets the engine's gain registers of every
  // channel neutral or back to its MIDI channel's volume and expression.
  void switchEngineGains();

  FmDriver& d_;
  bool gainsFolded_ = false;  // folding as the last tick applied it
};
