#pragma once
// The host side of zelk-render: one ZELK instance driven through its AEffect record exactly as a host
// drives it (dispatcher opcodes, processEvents with frame offsets, processReplacing per block).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/vst2/VstAbi.h"
#include "formats/vst2/VstEventList.h"

class ZELK;

class RenderHost {
 public:
  struct Message {
    int32_t deltaFrames;  // offset inside the coming block
    uint8_t status, data1, data2;
  };

  // `pluginDirectory` is the answer to the plug-in's directory request: a new instance loads the
  // default bank found there.
  explicit RenderHost(std::string pluginDirectory);
  ~RenderHost();
  RenderHost(const RenderHost&) = delete;
  RenderHost& operator=(const RenderHost&) = delete;

  // open, sample rate, block size, resume.
  void start(int32_t rate, int32_t blockSize);
  // mains off: the instance finishes a running register log.
  void stop();

  void setProgram(int32_t program);
  // Delivers the events of the coming block in one list, in the given order.
  void processEvents(const std::vector<Message>& messages);
  void processReplacing(float* left, float* right, int32_t frames);

  std::vector<uint8_t> getBankChunk();
  // False when the plug-in refuses the chunk (it keeps its bank then).
  bool setBankChunk(const std::vector<uint8_t>& chunk);

  // The plug-in object itself, for the operations a host reaches only through the plug-in's own
  // editor (tone file import and export, saving the register log).
  ZELK& plugin();

 private:
  static VstIntPtr ZELK_VST_CALL callback(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value,
                                          void* ptr, float opt);
  VstIntPtr dispatch(int32_t opcode, int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);

  std::string directory_;
  AEffect* effect_ = nullptr;
  VstEventList events_;
};
