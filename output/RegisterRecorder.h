#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "output/RegisterLog.h"
#include "output/RegisterSink.h"

class LogWriter;

// Records the chip's register writes of one instance into a RegisterLog, kept in memory until saved
// through a LogWriter (S98Writer, or another format's writer). It owns everything a recording needs:
// the log, the running flag, the frames rendered since the start, the finish request of other threads
// and the chip clock at the finish.
//
// Threads: start, onWrite, markLoop, advance, finish and runPendingFinish belong to the audio thread
// (the host's suspend may call finish while no block is processed). requestFinish, isRecording, canSave,
// save and fileImage may be called from any other thread: a save reads the finished log only while
// nothing records, and a start that arrives while a save reads the log is refused instead of waiting.
class RegisterRecorder : public RegisterSink {
 public:
  enum class SaveResult {
    kSaved,
    kRecording,        // a recording runs: finish it first
    kNothingRecorded,  // no recording, or one that logged no write
    kBusy,             // another save is reading the log right now
    kCannotCreate,     // the file could not be created; nothing was written
    kWriteFailed,      // the file was created but not completely written
  };

  explicit RegisterRecorder(int32_t capacity = RegisterLog::kCapacity);

  // Audio thread. Begins a new recording at frame 0, discarding the previous log; answers false (and
  // changes nothing) only while a save reads the log.
  bool start(int32_t outputRate);
  // Audio thread. Logs one write made `stamp` frames into the coming block; ignored while not recording.
  void onWrite(uint8_t reg, uint8_t value, int32_t stamp) override;
  // Audio thread. Playback loops back to `stamp` frames into the coming block; every register written
  // afterwards is logged again.
  void markLoop(int32_t stamp);
  // Audio thread, after each rendered block.
  void advance(int32_t frames) { frames_ += static_cast<uint32_t>(frames); }
  // Audio thread (or the host's suspend). Ends a running recording `stamp` frames into the coming block
  // with the chip clocked at clockHz. Does nothing while not recording.
  void finish(int32_t stamp, int32_t clockHz);
  // Any thread: the audio thread ends a running recording at its next runPendingFinish.
  void requestFinish() { finishRequested_.store(true, std::memory_order_release); }
  // Audio thread, at the start of each event or render call: a requested finish, at the block's start.
  void runPendingFinish(int32_t clockHz);

  // Audio thread.
  bool running() const { return running_; }
  uint32_t frames() const { return frames_; }
  const RegisterLog& log() const { return log_; }

  // Any thread.
  bool isRecording() const;
  bool canSave() const;  // stopped, with at least one write logged
  // Any thread but the audio thread: the file's bytes as `writer` forms them from the finished log, or
  // empty when there is nothing to save (result says why).
  std::vector<uint8_t> fileImage(const LogWriter& writer, SaveResult* result = nullptr);
  // Any thread but the audio thread: writes fileImage to path, replacing an existing file.
  SaveResult save(const std::filesystem::path& path, const LogWriter& writer);

 private:
  enum State : int32_t { kIdle, kRunning, kStoppedEmpty, kStoppedFinished, kSaving };
  static constexpr uint16_t kNotLogged = 0xFFFF;

  void clearCache();

  RegisterLog log_;
  uint32_t frames_ = 0;                // frames rendered since the start
  bool running_ = false;               // audio thread's view of the state
  uint16_t registerCache_[256];        // last value logged per address, kNotLogged when none
  std::atomic<int32_t> state_{kIdle};  // published to other threads
  std::atomic<bool> finishRequested_{false};
};
