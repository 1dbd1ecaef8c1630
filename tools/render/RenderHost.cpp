/*
 * Hosts one ZELK instance through its AEffect record. The constructor builds the plug-in with
 * callback as its host callback and then stores this host in the record's user field, so later
 * callbacks find it; during construction a thread-local pointer serves instead. Each control
 * operation goes through dispatch to the plug-in's dispatcher, while audio calls the record's
 * processReplacing directly. start sends open, sample rate, block size and mains on in that order;
 * stop sends mains off, and the destructor sends close. Bank chunks are copied out of and into the
 * plug-in as byte vectors.
 */
#include "tools/render/RenderHost.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "formats/vst2/ZELK.h"

namespace {
// The plug-in calls back during its construction, before the AEffect's user field can be set.
thread_local RenderHost* constructing = nullptr;
constexpr int32_t kMainsOn = 1;
constexpr int32_t kMainsOff = 0;
constexpr int32_t kBankChunk = 0;  // isPreset clear
}  // namespace

RenderHost::RenderHost(std::string pluginDirectory) : directory_(std::move(pluginDirectory)) {
  // Set before the plug-in is built so callbacks made inside its constructor, such as the
  // directory request, reach this host; cleared afterwards so no later construction on this thread
  // sees it.
  constructing = this;
  ZELK* plugin = new ZELK(&RenderHost::callback);
  constructing = nullptr;
  effect_ = plugin->getAeffect();
  // From here on callback finds the host through the user field.
  effect_->user = this;
}

RenderHost::~RenderHost() {
  // The close opcode makes the instance delete itself.
  if (effect_ != nullptr) dispatch(kOpClose);
}

VstIntPtr ZELK_VST_CALL RenderHost::callback(AEffect* effect, int32_t opcode, int32_t, VstIntPtr, void*,
                                             float) {
  // The user field wins once set; before that only the construction pointer can identify the host.
  RenderHost* host =
      (effect != nullptr && effect->user != nullptr) ? static_cast<RenderHost*>(effect->user) : constructing;
  switch (opcode) {
    case kHostVersion:
      return kVstVersion;
    case kHostGetDirectory:
      // The string stays valid for the host's life, since directory_ is set only in the
      // constructor.
      return host != nullptr ? reinterpret_cast<VstIntPtr>(host->directory_.c_str()) : 0;
    case kHostWantMidi:
      return 1;
    default:
      return 0;
  }
}

VstIntPtr RenderHost::dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void RenderHost::start(int32_t rate, int32_t blockSize) {
  dispatch(kOpOpen);
  dispatch(kOpSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
  dispatch(kOpSetBlockSize, 0, blockSize);
  dispatch(kOpMainsChanged, 0, kMainsOn);
}

void RenderHost::stop() {
  dispatch(kOpMainsChanged, 0, kMainsOff);
}

void RenderHost::setProgram(int32_t program) {
  dispatch(kOpSetProgram, 0, program);
}

void RenderHost::processEvents(const std::vector<Message>& messages) {
  // A block with no events sends no event list at all.
  if (messages.empty()) return;
  // The list is reused from block to block and cleared, so only the coming block's events go out.
  events_.clear();
  for (const Message& m : messages) events_.add(m.deltaFrames, m.status, m.data1, m.data2);
  dispatch(kOpProcessEvents, 0, 0, events_.events());
}

void RenderHost::processReplacing(float* left, float* right, int32_t frames) {
  // Only the two output channels are passed; the input array is null.
  float* outputs[2] = {left, right};
  effect_->processReplacing(effect_, nullptr, outputs, frames);
}

std::vector<uint8_t> RenderHost::getBankChunk() {
  void* data = nullptr;
  // The plug-in points data at its chunk and returns the size; the bytes are copied out at once,
  // and a null pointer or nonpositive size gives an empty vector.
  VstIntPtr size = dispatch(kOpGetChunk, kBankChunk, 0, &data);
  if (data == nullptr || size <= 0) return {};
  auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

bool RenderHost::setBankChunk(const std::vector<uint8_t>& chunk) {
  // The dispatcher takes a non-const pointer, so the caller's chunk is passed as a copy.
  std::vector<uint8_t> copy = chunk;
  return dispatch(kOpSetChunk, kBankChunk, static_cast<VstIntPtr>(copy.size()), copy.data()) != 0;
}

ZELK& RenderHost::plugin() {
  // fromAeffect maps the record back to its AudioEffect object, which the constructor created as a
  // ZELK.
  return *static_cast<ZELK*>(AudioEffect::fromAeffect(effect_));
}
