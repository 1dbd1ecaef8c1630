#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "driver/ChannelList.h"
#include "driver/EngineQueueSink.h"
#include "driver/MidiChannelState.h"
#include "driver/OpmChannelState.h"
#include "driver/RealChipSink.h"
#include "driver/RegisterWritePath.h"
#include "driver/ToneBank.h"

class FmEngine;
class GmcInterface;
class RegisterRecorder;
class RegisterSink;

// The MIDI driver: owns the tone bank and the channel states, allocates the eight OPM channels to
// notes and turns MIDI into register writes, all of which pass writeRegister.
//
// Threads: every operation runs on the audio thread (the host's event and block calls), except
// requestPanic, which any thread may call. The bank is also read and written by the parameter, chunk
// and editor calls on other threads, one 32-bit field at a time (see loadField/storeField).
class FmDriver {
 public:
  static constexpr int32_t kMidiChannels = 16;
  static constexpr int32_t kOpmChannels = 8;
  static constexpr int32_t kNoKey = 255;
  static constexpr int32_t kNoChannel = -1;

  explicit FmDriver(FmEngine* engine);
  ~FmDriver();
  FmDriver(const FmDriver&) = delete;
  FmDriver& operator=(const FmDriver&) = delete;

  // --- Register write path ---
  // Hands one write, stamped with eventTime, to the sinks: the recorder (which logs only while it
  // runs), the real chip (while one is open), the engine's queue and the monitor, in that order.
  void writeRegister(int32_t reg, int32_t value);
  // Selects OPM channel ch for the engine's per-channel registers, then writes reg.
  void selectThenWrite(int32_t ch, int32_t reg, int32_t value);
  // Frame offset in the coming block of the event being handled; stamps its writes.
  void setEventTime(int32_t frames) { writePath_.setEventTime(frames); }
  int32_t eventTime() const { return writePath_.eventTime(); }
  // The recording sink (not owned; null: none). While it runs, volume and expression fold into the
  // carriers' total levels.
  void setRecorder(RegisterRecorder* recorder);
  // The open real-chip link (not owned; null: none).
  void setRealChip(GmcInterface* chip) { chipSink_.setChip(chip); }
  GmcInterface* realChip() const { return chipSink_.chip(); }
  // A sink that sees every write after all others (tests and tools); null removes it.
  void setMonitor(RegisterSink* monitor);

  // --- Voices ---
  void noteOn(int32_t m, int32_t key, int32_t velocity);
  void noteOff(int32_t m, int32_t key);
  // The first busy channel of MIDI channel m holding key (kNoKey matches any held key), or kNoChannel.
  int32_t findChannel(int32_t m, int32_t key) const;
  // The front of the free list, else the oldest busy channel (stolen); appended to the busy list.
  int32_t takeChannel();
  void releaseChannel(int32_t ch);
  void allNotesOff(int32_t m);
  void allSoundOff(int32_t m);
  void setPolyMode(bool poly);
  // Forgets every held note without register writes and resets the engine's voices and queue.
  void panic();
  // Any thread: asks the audio thread to run panic at its next runPendingPanic.
  void requestPanic() { panicRequested_.store(true, std::memory_order_release); }
  // Audio thread, at the start of each event or render call: runs a requested panic.
  void runPendingPanic();

  // --- Pitch and level ---
  // Stores the MIDI channel's bend (-8192..8191) and repitches every OPM channel it owns.
  void setBend(int32_t m, int32_t bend);
  // Writes key code and key fraction of OPM channel ch.
  void updatePitch(int32_t ch);
  // Attenuation in total-level steps to add to operator i (storage order) of OPM channel ch.
  int32_t level(int32_t ch, int32_t i) const;
  // Writes the total level of operator i of ch from the tone's baseTL, the offset and level().
  void writeTotalLevel(int32_t ch, int32_t i, int32_t baseTL);
  // Writes the key-connection register of ch and the engine pan.
  void updateConnection(int32_t ch, int32_t pan);
  // One tick of portamento for ch.
  void stepGlide(int32_t ch);

  // --- Programs ---
  void applyProgram(int32_t m, int32_t program);
  void clearProgramSettings(int32_t m);
  // Any thread (the editor's controls): the tone byte accessor of ParameterTable on tone
  // `currentProgram`. Writes reach sounding channels as any bank edit does; no register is written.
  uint8_t getToneByte(int32_t index) const;
  void setToneByte(int32_t index, uint8_t value);

  // --- Controllers ---
  // Answers whether the driver consumed the controller (0..127, value 0..127) of MIDI channel m.
  bool controlChange(int32_t m, int32_t cc, int32_t value);
  // Channel reset: the MIDI channel's controller state back to its defaults (program, bend and map
  // choice stay) and its level detector pushed into the engine. Writes no register.
  void resetChannel(int32_t m);
  // Refreshes ch's compGain from the engine's current gain of its MIDI channel's detector.
  void refreshCompGain(int32_t ch);

  // --- Modulation and the periodic tick ---
  // Note-on: configures the two software LFOs from the MIDI channel's settings and restarts every
  // modulation envelope of ch.
  void startModulation(int32_t ch);
  // Note-off: every modulation envelope of ch enters its release stage.
  void releaseEnvelopes(int32_t ch);
  // The 100 Hz tick: portamento, software LFOs and envelopes, chip LFO delay, and a refresh of
  // levels, pitch, connection and LFO frequency. Its writes carry stamp 0 of the next block.
  void tick();

  // The effective tone of OPM channel ch: its program seen through its MIDI channel's override.
  Tone channelTone(int32_t ch) const;
  // The effective tone of MIDI channel m: its current program seen through its override.
  Tone midiTone(int32_t m) const;

  // The chip clock in hertz of a clock selection; an unknown selection gives 3,580,000.
  static int32_t clockHertz(int32_t select);

  // --- State ---
  char currentName[64] = {};   // copy of the current program's name
  int32_t currentProgram = 0;  // the host's current program, index into `bank`
  bool polyMode = true;
  FmEngine* engine;          // not owned
  int32_t clockSelect = 0;   // 0: 3,580,000 Hz, 1: 4,000,000 Hz, 2: 3,579,545 Hz (clockHertz)
  ChannelList busyChannels;  // channels given a note, oldest first
  ChannelList freeChannels;  // channels without a note, freed longest ago first
  OpmChannelState opmChannels[kOpmChannels];
  MidiChannelState midiChannels[kMidiChannels];
  ToneBank bank;
  float log2Factor;                 // 1 / log10(2)
  bool firstFreeAllocation = true;  // false: reuse channels that last played the MIDI channel

 private:
  int32_t allocate(int32_t m, int32_t key, int32_t velocity);
  void assignNote(int32_t ch, int32_t m, int32_t key, int32_t velocity);
  // Chip-wide LFO rule: with a real chip only MIDI channel 0 drives the LFO registers.
  bool lfoWritable(int32_t ch) const;
  void writeOperator(int32_t ch, int32_t i, int32_t base, const ToneOperator& op);
  // First busy channel of m that holds a key, or kNoChannel.
  int32_t firstHeldChannel(int32_t m) const;
  // Releases, with a write of releaseRegister, the channels of m that hold a key outside the busy
  // list (mono mode keeps its channels out of the lists).
  void releaseUnlisted(int32_t m, int32_t releaseRegister);
  // Envelope k of ch and its output times depth (0 when none is positive) for the LFO frequency.
  int32_t envelopeLfoProduct(int32_t ch, int32_t k) const;
  // Level folding rule: volume and expression go into the carriers' total levels instead of the
  // engine's gain registers.
  bool foldsGains() const;
  // Tick: when folding has started or ended since the last tick, sets the engine's gain registers of
  // every channel neutral or back to its MIDI channel's volume and expression.
  void switchEngineGains();

  bool extendedControl(int32_t m, int32_t cc, int32_t value);
  bool basicControl(int32_t m, int32_t cc, int32_t value);
  // Controllers that both maps handle alike; answers false for any other.
  bool sharedControl(int32_t m, int32_t cc, int32_t value);
  bool overrideControl(int32_t m, int32_t cc, int32_t value);
  bool modulationControl(int32_t m, int32_t cc, int32_t value);
  bool detectorControl(int32_t m, int32_t cc, int32_t value);
  // Controller value for an override field `width` bits wide (scaled or raw, inverted or not).
  int32_t fieldValue(int32_t m, int32_t value, int32_t width, bool inverted) const;
  void setLfrqOverride(int32_t m, int32_t lfrq);
  void setPan(int32_t m, int32_t pan);
  // Volume (CC 7) or expression (CC 11): folded into the carriers or sent to the engine register.
  void refreshGain(int32_t m, int32_t engineRegister, int32_t value);
  void dataEntry(int32_t m, int32_t value);
  void setChipClock(int32_t value);
  void setDetectorLink(int32_t m, int32_t value);
  void setDetectorThreshold(int32_t m, int32_t value);
  void setDetectorRatio(int32_t m, int32_t value);
  void setDetectorAttack(int32_t m, int32_t value);
  void setDetectorRelease(int32_t m, int32_t value);

  RegisterWritePath writePath_;
  EngineQueueSink queueSink_;
  RealChipSink chipSink_;
  const RegisterRecorder* recorder_ = nullptr;
  std::atomic<bool> panicRequested_{false};
  bool gainsFolded_ = false;  // folding as the last tick applied it
};
