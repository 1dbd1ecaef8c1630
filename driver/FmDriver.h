#pragma once
#include <atomic>
#include <cstdint>

#include "driver/ControllerMap.h"
#include "driver/EngineQueueSink.h"
#include "driver/LevelDetectorControl.h"
#include "driver/MidiChannelState.h"
#include "driver/OpmChannelState.h"
#include "driver/RealChipSink.h"
#include "driver/RegisterWritePath.h"
#include "driver/SoftModulation.h"
#include "driver/ToneBank.h"
#include "driver/VoiceAllocator.h"

class FmEngine;
class GmcInterface;
class RegisterRecorder;
class RegisterSink;

// The MIDI driver: owns the tone bank and the channel states, allocates the eight OPM channels to
// notes and turns MIDI into register writes, all of which pass writeRegister. Its jobs live in parts:
// the write path and its sinks (RegisterWritePath), voice allocation (VoiceAllocator), pitch and level
// (PitchLevel), the controllers (ControllerMap), the level detectors (LevelDetectorControl), and the
// software modulation with the 100 Hz tick (SoftModulation).
//
// Threads: every operation runs on the audio thread (the host's event and block calls), except
// requestPanic, which any thread may call. The bank is also read and written by the parameter, chunk
// and editor calls on other threads, one 32-bit field at a time (see loadField/storeField).
class FmDriver {
 public:
  static constexpr int32_t kMidiChannels = 16;
  static constexpr int32_t kOpmChannels = 8;
  static constexpr int32_t kNoKey = 255;
  static constexpr int32_t kNoChannel = VoiceAllocator::kNoChannel;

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
  void allNotesOff(int32_t m);
  void allSoundOff(int32_t m);
  void setPolyMode(bool poly);
  // Forgets every held note without register writes and resets the engine's voices and queue.
  void panic();
  // Any thread: asks the audio thread to run panic at its next runPendingPanic.
  void requestPanic() { panicRequested_.store(true, std::memory_order_release); }
  // Audio thread, at the start of each event or render call: runs a requested panic.
  void runPendingPanic();
  const VoiceAllocator& voices() const { return voices_; }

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

  // --- Programs ---
  void applyProgram(int32_t m, int32_t program);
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

  // --- The periodic tick ---
  // The 100 Hz tick: portamento, software LFOs and envelopes, chip LFO delay, and a refresh of
  // levels, pitch, connection and LFO frequency. Its writes carry stamp 0 of the next block.
  void tick() { modulation_.tick(); }

  // The effective tone of OPM channel ch: its program seen through its MIDI channel's override.
  Tone channelTone(int32_t ch) const;
  // The effective tone of MIDI channel m: its current program seen through its override.
  Tone midiTone(int32_t m) const;

  // The chip clock in hertz of a clock selection; an unknown selection gives 3,580,000.
  static int32_t clockHertz(int32_t select);

  // --- State ---
  // The tone bank. Other threads reach its fields one 32-bit value at a time (loadField/storeField).
  ToneBank& bank() { return bank_; }
  const ToneBank& bank() const { return bank_; }
  // Any thread: the host's current program, index into the bank.
  int32_t currentProgram() const { return loadField(currentProgram_); }
  void setCurrentProgram(int32_t program) { storeField(currentProgram_, program); }
  // The driver's copy of the current program's name.
  const char* currentName() const { return currentName_; }
  void setCurrentName(const char* name);
  // The MIDI and OPM channel records; tests set up and read channel state through them.
  MidiChannelState& midiChannel(int32_t m) { return midiChannels_[m]; }
  const MidiChannelState& midiChannel(int32_t m) const { return midiChannels_[m]; }
  OpmChannelState& opmChannel(int32_t ch) { return opmChannels_[ch]; }
  const OpmChannelState& opmChannel(int32_t ch) const { return opmChannels_[ch]; }
  bool polyMode() const { return polyMode_; }
  // 0: 3,580,000 Hz, 1: 4,000,000 Hz, 2: 3,579,545 Hz (clockHertz); set by NRPN 0.
  int32_t clockSelect() const { return clockSelect_; }

 private:
  friend class ControllerMap;
  friend class SoftModulation;

  void assignNote(int32_t ch, int32_t m, int32_t key, int32_t velocity);
  // Chip-wide LFO rule: with a real chip only MIDI channel 0 drives the LFO registers.
  bool lfoWritable(int32_t ch) const;
  void writeOperator(int32_t ch, int32_t i, int32_t base, const ToneOperator& op);
  // Releases, with a write of releaseRegister, the channels of m that hold a key outside the busy
  // list (mono mode keeps its channels out of the lists).
  void releaseUnlisted(int32_t m, int32_t releaseRegister);
  // Level folding rule: volume and expression go into the carriers' total levels instead of the
  // engine's gain registers.
  bool foldsGains() const;
  // NRPN 0: the chip clock selected by a data-entry value; retunes this engine and the real chip.
  void setChipClock(int32_t value);

  char currentName_[64] = {};
  int32_t currentProgram_ = 0;
  bool polyMode_ = true;
  FmEngine* engine_;  // not owned
  int32_t clockSelect_ = 0;
  OpmChannelState opmChannels_[kOpmChannels];
  MidiChannelState midiChannels_[kMidiChannels];
  ToneBank bank_;
  RegisterWritePath writePath_;
  EngineQueueSink queueSink_;
  RealChipSink chipSink_;
  const RegisterRecorder* recorder_ = nullptr;
  VoiceAllocator voices_{kOpmChannels};
  LevelDetectorControl detectors_;
  ControllerMap controllers_{*this};
  SoftModulation modulation_{*this};
  std::atomic<bool> panicRequested_{false};
};
