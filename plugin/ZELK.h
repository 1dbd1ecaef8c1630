#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "vst/AudioEffectX.h"

class FmEngine;
class FmDriver;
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
  // Makes program p the host's current program and MIDI channel 0's program.
  void setProgram(int32_t program) override;
  bool getOutputProperties(int32_t index, VstPinProperties* props) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstIntPtr vendorSpecific(int32_t lArg, VstIntPtr lArg2, void* ptr, float opt) override;
  int32_t canDo(char* text) override;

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
  void loadDefaultBank();
  void handleMidi(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2);
  void handleControlChange(int32_t channel, int32_t controller, int32_t value);
  // Maps a controller that the driver left alone onto an automatable parameter (MIDI learn).
  void learnOrMap(int32_t controller, int32_t value);
};
