#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

// Records the chip's register writes with their times into an S98 (version 3) stream for one YM2151,
// kept in memory until saved. One tick is one millisecond.
//
// Threads: start, record, markLoop and finish belong to the audio thread (the host's suspend may call
// finish while no block is processed). isRecording, canSave and save may be called from any other
// thread: save takes the finished log only while nothing records, and a start that arrives while a
// save copies the log is refused instead of waiting.
class S98Logger {
 public:
  static constexpr int32_t kCapacity = 1 << 24;  // 16 MiB, allocated once
  static constexpr double kTicksPerSecond = 1000.0;
  static constexpr int32_t kTimerNumerator = 1;
  static constexpr int32_t kTimerDenominator = 1000;

  // Stream commands.
  static constexpr uint8_t kWrite = 0x00;  // device 0, then register and value
  static constexpr uint8_t kWaitOne = 0xFF;
  static constexpr uint8_t kWaitMany = 0xFE;  // then (ticks - 2) in 7-bit groups, low group first
  static constexpr uint8_t kEnd = 0xFD;

  // File layout: a 48-byte header of little-endian 32-bit fields, the stream, the tag.
  static constexpr int32_t kHeaderSize = 48;
  static constexpr int32_t kOffsetMagic = 0;
  static constexpr int32_t kOffsetTimerNumerator = 4;
  static constexpr int32_t kOffsetTimerDenominator = 8;
  static constexpr int32_t kOffsetCompression = 12;
  static constexpr int32_t kOffsetTag = 16;
  static constexpr int32_t kOffsetData = 20;
  static constexpr int32_t kOffsetLoop = 24;
  static constexpr int32_t kOffsetDeviceCount = 28;
  static constexpr int32_t kOffsetDeviceType = 32;
  static constexpr int32_t kOffsetDeviceClock = 36;
  static constexpr int32_t kOffsetDevicePan = 40;
  static constexpr uint32_t kDeviceYm2151 = 5;
  static constexpr char kTag[] = "[S98]title=Title\nartist=Artist\ncopyright=(c)\n";
  static constexpr int32_t kTagSize = sizeof kTag;  // with its closing zero byte: 46

  enum class SaveResult {
    kSaved,
    kRecording,        // a recording runs: finish it first
    kNothingRecorded,  // no recording, or one that logged no write
    kBusy,             // another save is copying the log right now
    kCannotCreate,     // the file could not be created; nothing was written
    kWriteFailed,      // the file was created but not completely written
  };

  explicit S98Logger(int32_t capacity = kCapacity);
  S98Logger(const S98Logger&) = delete;
  S98Logger& operator=(const S98Logger&) = delete;

  // Audio thread. Begins a new recording, discarding the previous log; answers false (and changes
  // nothing) only while a save is copying the log.
  bool start();
  // Audio thread. Logs one write at `time` ticks since the start; ignored while not recording.
  void record(uint8_t reg, uint8_t value, int32_t time);
  // Audio thread. Playback loops back to here; every register written afterwards is logged again.
  void markLoop();
  // Audio thread (or the host's suspend). Ends a running recording: the wait up to `time` and the end
  // byte are written when anything was logged. Does nothing while not recording.
  void finish(int32_t time);

  // Any thread.
  bool isRecording() const;
  bool canSave() const;  // stopped and finished
  // Any thread but the audio thread: writes header, stream and tag, replacing an existing file.
  SaveResult save(const std::filesystem::path& path, int32_t clockHz);
  // The file's bytes as save writes them, or empty when there is nothing to save; same threads as save.
  std::vector<uint8_t> fileImage(int32_t clockHz, SaveResult* result = nullptr);

  // Log time in ticks of a write `frames` output frames after the start: rounded to the nearest,
  // bounded to the 32-bit range (a rate of 0 gives the bound instead of a division fault).
  static int32_t timeStamp(uint32_t frames, double ticksPerSecond, int32_t outputRate);

  // Audio thread, or any thread once the recording has stopped.
  const uint8_t* data() const { return buffer_.get(); }
  int32_t capacity() const { return capacity_; }
  int32_t length() const { return length_; }
  int32_t cursor() const { return cursor_; }
  int32_t loopPoint() const { return loopPoint_; }
  int32_t lastTime() const { return lastTime_; }
  bool finished() const { return finished_; }

 private:
  enum State : int32_t { kIdle, kRunning, kStoppedEmpty, kStoppedFinished, kSaving };

  bool append(uint8_t byte);
  bool writeWait(int32_t time);
  void clearCache();

  std::unique_ptr<uint8_t[]> buffer_;
  int32_t capacity_;
  int32_t length_ = 0;    // stream bytes to save
  int32_t cursor_ = 0;    // next write position
  bool timed_ = false;    // a write has set lastTime_ since the start
  int32_t lastTime_ = 0;  // ticks the stream already accounts for
  int32_t loopPoint_ = 0;
  bool finished_ = false;              // the end byte is written
  bool running_ = false;               // audio thread's view of the state
  uint16_t registerCache_[256];        // last value logged per address, kNotLogged when none
  std::atomic<int32_t> state_{kIdle};  // published to other threads

  static constexpr uint16_t kNotLogged = 0xFFFF;
};
