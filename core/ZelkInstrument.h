#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "core/MidiMessage.h"
#include "driver/Tone.h"
#include "editor/EditorModel.h"
#include "output/RegisterRecorder.h"

class FmEngine;
class FmDriver;
class GmcInterface;

// The instrument itself, free of any plug-in format: the engine and the driver with its bank of 128
// programs, the parameter operations, the state in both chunk forms, the default bank, the S98
// recording session, the real-chip link and the requests other threads leave for the audio thread.
// A format adapter (VST 2.4 `ZELK`, later LV2 and CLAP) translates its host's calls into these. It is
// also the editor's model: the editor reaches the instrument through EditorModel alone.
//
// Threads, as each operation states:
// - audio thread: the host's event and block calls (beginCall, handleMidi, processEvents, render).
// - control thread: the host's life-cycle calls made while no block renders (setSampleRate, open and
//   close of the chip link, suspend, loadDefaultBank).
// - any thread: parameters, programs and names, chunks, tone bytes, recording state and the request
//   operations. They touch tone fields one race-free 32-bit value at a time or leave a request in
//   the mailbox that the audio thread carries out at the start of its next call.
class ZelkInstrument : public EditorModel {
 public:
  static constexpr int32_t kNumPrograms = 128;
  static constexpr int32_t kNumParams = 55;
  static constexpr int32_t kChunkBufferSize = 32768;
  // Chunk buffers kept at most: one per host thread that asked lately, reused by least recent use.
  static constexpr int32_t kChunkSlots = 8;

  // What the instrument tells its editor, if it has one. The audio thread calls both.
  class EditorLink {
   public:
    virtual ~EditorLink() = default;
    // The current tone changed under the editor: reload the controls at the next idle.
    virtual void refreshControls() = 0;
    // A learned controller moves parameter `index`: the format's own parameter operation writes it.
    virtual void setLearnedParameter(int32_t index, float value) = 0;
  };

  // Where the editor's edits go on to the host, in the plug-in format's requests (EditorModel's edit
  // operations). The editor's user-interface thread calls them.
  class HostLink {
   public:
    virtual ~HostLink() = default;
    virtual void beginEdit(int32_t index) = 0;
    virtual void performEdit(int32_t index, float normalised) = 0;
    virtual void endEdit(int32_t index) = 0;
    virtual void stateChanged() = 0;
  };

  // Engine at the default rate with tables built, default tones, program 0 on MIDI channel 0.
  ZelkInstrument();
  ~ZelkInstrument() override;
  ZelkInstrument(const ZelkInstrument&) = delete;
  ZelkInstrument& operator=(const ZelkInstrument&) = delete;

  // Control thread, before processing starts: where refreshes and learned values go (null: none; then
  // no controller is learned either).
  void setEditorLink(EditorLink* link) { editorLink_ = link; }
  void setHostLink(HostLink* link) { hostLink_ = link; }

  // --- Life cycle (control thread) ---
  // Reads the bank file at `path` (a bank file with an opaque chunk) into the bank. A missing,
  // unreadable or malformed file changes nothing.
  void loadDefaultBank(const std::filesystem::path& path);
  // Rebuilds the rate tables for `rate` frames per second. Answers false, changing nothing, for a rate
  // outside the engine's range (FmEngine::kLowestOutputRate..kHighestOutputRate).
  bool setSampleRate(float rate);
  // Opens a real-chip link when none is open; while it is open the chip alone sounds. The audio thread
  // takes the link up, and the engine's mute with it, at the start of its next call. Closing hands the
  // audio thread no link from its next call on and the emulation sounds again; the chip is given back
  // at once unless a call of the audio thread is in progress (beginCall to endCall), else at the next
  // open, close or suspend, or with the instrument.
  void openChipLink();
  void closeChipLink();
  // Plays on `link`, already open, as openChipLink does on the vendor library's (tests give their own).
  void openChipLink(std::unique_ptr<GmcInterface> link);
  // Whether a link is open (the audio thread plays on it from its next call).
  bool chipLinkOpen() const { return chipLink_ != nullptr; }
  // Processing stops: a running recording finishes, a closed chip link is given back.
  void suspend();

  // --- Processing (audio thread) ---
  // Carries out the requests of other threads; the first thing of every event list or block. From
  // here until endCall the call holds the chip link it took up.
  void beginCall();
  // The format's call (the end of its block) is over: the audio thread holds no chip link until its
  // next call, so a link closed meanwhile may be freed. A call that renders a block in pieces, with
  // events between them, ends only after the last piece.
  void endCall();
  // One MIDI message; beginCall has run for this call.
  void handleMidi(const MidiMessage& event);
  // beginCall, then every message in order.
  void processEvents(std::span<const MidiMessage> events);
  // beginCall, then renders `frames` stereo frames (nothing when a channel is null or frames <= 0) and
  // runs the 100 Hz tick for every full interval.
  void render(float* left, float* right, int32_t frames);

  // --- Parameters (any thread): fields of the current program's tone, see ParameterTable ---
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index) const override;
  // Each writes at most 8 characters and a NUL.
  void parameterLabel(int32_t index, char* text) const;
  void parameterDisplay(int32_t index, char* text) const;
  void parameterName(int32_t index, char* text) const;

  // --- Programs (any thread) ---
  // Makes `program` the current program (parameters, names, editor) and MIDI channel 0's program;
  // other values are ignored.
  void setProgram(int32_t program);
  int32_t program() const;
  // Any thread: makes `program` the current program (parameters, names, editor) and leaves the MIDI
  // channels alone, for a format whose hosts select programs by a program change message, which sets
  // the channel's program itself. Other values are ignored.
  void followProgram(int32_t program);
  // Host threads, not the audio thread (they take the host-call lock): the current program's name
  // set, and answered as the host asks for it, at most 15 characters and a NUL (the driver's copy of
  // the name follows both).
  void setProgramName(const char* name);
  void getProgramName(char (&name)[Tone::kNameSize]);
  // Any thread: the name of program `index` (0..127), at most 15 characters and a NUL.
  void programNameAt(int32_t index, char (&name)[Tone::kNameSize]) const;
  // The editor's tone byte accessor on the current program's tone (ParameterTable::getToneByte).
  uint8_t getToneByte(int32_t index) const;
  void setToneByte(int32_t index, uint8_t value) override;
  int32_t toneByteTop(int32_t index) const override;

  // --- State (host threads) ---
  // The current program's record (`preset`) or the whole bank in the calling thread's own chunk
  // buffer; the bytes stay valid until the same thread's next getChunk, or until other threads have
  // asked for kChunkSlots chunks since (a host pool that rotates threads gets no new memory per thread).
  std::span<const uint8_t> getChunk(bool preset);
  // Chunk buffers made so far, at most kChunkSlots.
  int32_t chunkBufferCount();
  // Reads a chunk of either form; answers whether it held what its form needs (else nothing changed).
  bool setChunk(const uint8_t* data, size_t size, bool preset);

  // --- Requests (any thread) ---
  // Silences every note at the audio thread's next call.
  void requestPanic() override;

  // --- The editor's model (the editor's user-interface thread) ---
  uint8_t toneByte(int32_t index) const override { return getToneByte(index); }
  // The edits go to the host link.
  int32_t parameterOf(int32_t index) const override;
  void beginEdit(int32_t index) override;
  void performEdit(int32_t index, float normalised) override;
  void endEdit(int32_t index) override;
  void stateChanged() override;
  int32_t currentProgram() const override { return program(); }
  void programName(char (&name)[kNameSize]) const override;
  ToneFileResult importToneFile(const std::filesystem::path& path) override;
  ToneFileResult exportToneFile(const std::filesystem::path& path) override;
  bool isRegisterLog(const std::filesystem::path& path) const override;
  LogImportResult importRegisterLog(const std::filesystem::path& path) override;
  LogSaveResult saveRecording(const std::filesystem::path& path) override;

  // --- S98 recording ---
  // Audio thread, or the control thread while no block renders: begin a recording (discarding the last
  // one), or end a running one at the frames rendered so far.
  void startRecording();
  void finishRecording();
  // Any thread: the audio thread ends a running recording at the start of its next call.
  void requestRecordingFinish() override;
  // Any thread.
  bool isRecording() const override;
  bool canSaveRecording() const override;  // stopped, with a finished log
  // Any thread but the audio thread: saves the finished log with the chip clock in use when it ended, as
  // VGM when the name ends in .vgm or .vgz (gzip-compressed; its track name is program 1's name), else
  // as S98.
  RegisterRecorder::SaveResult saveLog(const std::filesystem::path& path);
  // The same through a writer of the caller's choice.
  RegisterRecorder::SaveResult saveLog(const std::filesystem::path& path, const LogWriter& writer);

  // --- MIDI learn (the editor's user-interface thread; the audio thread takes the target) ---
  void setLearnTarget(int32_t tag) override;
  int32_t learnTarget() const override;
  int32_t takeLearnedTarget() override;
  // Audio thread: the learn target, given up by the call (the editor hears it was taken), or -1.
  int32_t takeLearnTarget();

  // --- Parts, for tests and tools that observe the instrument from inside ---
  FmEngine& engine() { return *engine_; }
  FmDriver& driver() { return *driver_; }
  RegisterRecorder& recorder() { return *recorder_; }
  std::array<int32_t, 128>& learnMap() { return learnMap_; }
  int32_t tickSamples() const { return tickSamples_; }
  int32_t& tickRate() { return tickRate_; }

 private:
  static constexpr int32_t kTicksPerSecond = 100;

  Tone& currentTone() const;
  void refreshEditor();
  void handleControlChange(int32_t channel, int32_t controller, int32_t value);
  // Controllers 118 (loop mark) and 119 (start / finish); answers whether it was one of them.
  bool handleRecorderControl(int32_t controller, int32_t value);
  // Maps a controller that the driver left alone onto an automatable parameter (MIDI learn).
  void learnOrMap(int32_t controller, int32_t value);
  // Host threads: the chunk buffer of the calling thread: the one it used last if no other thread took
  // it since, else the least recently used one (made at first use).
  uint8_t* chunkBufferOfThisThread();
  // Audio thread: the chip link the control thread asks for becomes the driver's for this call.
  void takeUpChipLink();
  // Control thread: frees a closed link once no call of the audio thread holds it.
  void releaseRetiredLink();

  std::unique_ptr<FmEngine> engine_;
  std::unique_ptr<FmDriver> driver_;
  std::unique_ptr<RegisterRecorder> recorder_;  // the driver's recording sink
  // Control thread: the open real-chip link, and a closed one the audio thread may still hold.
  std::unique_ptr<GmcInterface> chipLink_;
  std::unique_ptr<GmcInterface> retiredLink_;
  EditorLink* editorLink_ = nullptr;
  HostLink* hostLink_ = nullptr;

  // Host threads only, never the audio thread: a host may save a project on one thread while it
  // autosaves on another. The lock guards the chunk buffers, each lent to the thread that used it last,
  // and the program name calls, which write the driver's one copy of the name.
  struct ChunkSlot {
    std::thread::id owner;
    uint64_t lastUse = 0;  // 0: never used
    std::unique_ptr<uint8_t[]> buffer;
  };
  std::mutex hostCallLock_;
  std::array<ChunkSlot, kChunkSlots> chunkSlots_;
  uint64_t chunkCalls_ = 0;

  // Audio thread (and the control thread while no block renders).
  int32_t tickSamples_ = 0;              // frames rendered since the driver's last tick
  int32_t tickRate_ = 0;                 // whole hertz the tick interval derives from
  std::array<int32_t, 128> learnMap_{};  // controller -> parameter index, -1 none

  // Requests of other threads, carried out by beginCall.
  std::atomic<int32_t> programRequest_{-1};  // MIDI channel 0's new program; -1: none pending
  // The chip link's mute of the engine: kMute or kSound, kNoRequest when none is pending.
  static constexpr int32_t kNoRequest = -1;
  static constexpr int32_t kSound = 0;
  static constexpr int32_t kMute = 1;
  std::atomic<int32_t> muteRequest_{kNoRequest};
  // The link the audio thread is to play on (null: none), and the one its current call holds (null
  // between calls): it announces a link there before it uses it, so a link is freed only once no call
  // can reach it.
  std::atomic<GmcInterface*> linkRequest_{nullptr};
  std::atomic<GmcInterface*> linkInUse_{nullptr};
  // MIDI learn: the control touched last (editor to audio thread) and the target a controller took
  // (audio thread to editor); -1 none.
  std::atomic<int32_t> learnTarget_{-1};
  std::atomic<int32_t> learnedTarget_{-1};
};
