#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "driver/Tone.h"
#include "output/S98Logger.h"
#include "plugin/VstHostEdits.h"
#include "vst/AudioEffectX.h"

class FmEngine;
class FmDriver;
class GmcInterface;
class ZELKEdit;

// The plug-in object the host sees: owns the engine, the driver, the chunk buffer, the learn table and
// (through the base) the editor, and carries the instance through the host's life cycle.
class ZELK : public AudioEffectX {
 public:
  static constexpr int32_t kNumPrograms = 128;
  static constexpr int32_t kNumParams = 55;
  static constexpr int32_t kChunkBufferSize = 32768;
  static constexpr int32_t kUniqueId = fourCharCode('Z', 'E', 'L', 'K');

  explicit ZELK(HostCallback host);
  ~ZELK() override;

  void open() override;
  void close() override;
  void suspend() override;
  void resume() override;
  void setSampleRate(float rate) override;
  // Audio thread: renders the block, then runs the driver's 100 Hz tick for every full interval.
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;
  // Audio thread: turns the block's MIDI events into driver calls stamped with their frame offsets.
  int32_t processEvents(VstEvents* events) override;

  // Parameters: fields of tone `curProgram` (ParameterTable). Any thread.
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterName(int32_t index, char* text) override;

  // Programs and chunks (ProgramChunk). Host threads.
  // Makes program p the host's current program and MIDI channel 0's program.
  void setProgram(int32_t program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  // The name of bank tone `index` (0..127) for the host's program list; false for any other index.
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  int32_t getChunk(void** data, bool isPreset) override;
  // Answers 1 when the chunk held what its kind needs and was read, 0 when it changed nothing.
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;

  // The tone byte accessor on tone `currentProgram` of the driver (FmDriver::getToneByte). Any thread.
  uint8_t getToneByte(int32_t index);
  void setToneByte(int32_t index, uint8_t value);

  bool getOutputProperties(int32_t index, VstPinProperties* props) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstIntPtr vendorSpecific(int32_t lArg, VstIntPtr lArg2, void* ptr, float opt) override;
  int32_t canDo(char* text) override;

  // --- S98 recording ---
  // Audio thread, or a caller that drives the instance itself while no block is processed: begin a
  // recording (discarding the last one), or end a running one at the frames rendered so far.
  void startRecording();
  void finishRecording();
  // Any thread: the audio thread ends a running recording at the start of its next event or render
  // call. (While suspended nothing records: suspend has ended the recording already.)
  void requestRecordingFinish();
  // Any thread.
  bool isRecording() const;
  bool canSaveRecording() const;  // stopped, with a finished log
  // Any thread but the audio thread: saves the finished log with the chip clock that was in use when
  // it ended. Answers why nothing or not everything was written.
  S98Logger::SaveResult saveRecording(const std::filesystem::path& path);

  // Instance state, grouped by thread. Audio thread: tickSamples; the rest is set at construction or
  // by setSampleRate (host thread, while suspended).
  std::unique_ptr<FmEngine> engine;
  std::unique_ptr<FmDriver> driver;
  std::unique_ptr<uint8_t[]> chunkBuffer;
  int32_t tickSamples = 0;              // frames rendered since the driver's last tick
  int32_t tickRate = 0;                 // whole hertz the tick interval derives from
  std::array<int32_t, 128> learnMap{};  // controller -> parameter index, -1 none

 private:
  static constexpr int32_t kTicksPerSecond = 100;

  ZELKEdit* zelkEditor();
  void refreshEditor();
  Tone& hostTone();     // tone curProgram
  Tone& currentTone();  // tone currentProgram of the driver
  void loadDefaultBank();
  void handleMidi(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2);
  void handleControlChange(int32_t channel, int32_t controller, int32_t value);
  // Maps a controller that the driver left alone onto an automatable parameter (MIDI learn).
  void learnOrMap(int32_t controller, int32_t value);
  // Controllers 118 (loop mark) and 119 (start / finish); answers whether it was one of them.
  bool handleRecorderControl(int32_t controller, int32_t value);
  void finishRecordingAt(uint32_t frames);
  // Audio thread, at the start of each event or render call: requests from other threads.
  void runPendingRequests();

  // The editor's edits as host requests; outlives the editor, which the destructor removes first.
  VstHostEdits hostEdits{this};
  std::unique_ptr<GmcInterface> chipLink;  // the open real-chip link; the driver's realChip points here
  std::atomic<bool> finishRequested{false};
  // A host program selection for MIDI channel 0, carried out by the audio thread; -1: none pending.
  std::atomic<int32_t> programRequest{-1};
  std::atomic<int32_t> recordedClock{0};  // chip clock in hertz when the last recording ended
};
