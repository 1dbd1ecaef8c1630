/*
 * Drives a plug-in through its exported entry function and its AEffect function table, and answers
 * its host callbacks by recording each request in public counters and lists. Construction loads
 * the library, calls the entry with the static hostCallback and then stores this host in
 * effect->user. Callbacks made during the entry call find the host through the thread-local
 * pointer instead. Edit requests may come from any thread, so they also go into a mutex-guarded
 * list. Text getters hand the plug-in a buffer with guard bytes and throw when it writes past the
 * limit.
 */
#include "tests/host/TestHost.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "formats/vst2/VstEventList.h"
#include "tests/host/PluginLibrary.h"

namespace {
// The host callback has no user argument and is called before the effect exists (version and
// directory requests inside VSTPluginMain): the host being constructed answers those.
thread_local TestHost* constructing = nullptr;

using EntryProc = AEffect*(ZELK_VST_CALL*)(HostCallback);
}  // namespace

TestHost::TestHost(std::string pluginPath) : TestHost(std::move(pluginPath), Options{}) {}

TestHost::TestHost(std::string pluginPath, Options options)
    : path_(std::move(pluginPath)), options_(options) {
  // Resolved once so that the pointer returned for kHostGetDirectory stays valid for this host's
  // life.
  directoryAnswer_ = options_.directory.empty() ? PluginLibrary::folderOf(path_) : options_.directory;
  library_ = std::make_unique<PluginLibrary>(path_);
  // A failed load or a missing entry leaves effect_ null: hasEffect reports false and dispatch
  // throws.
  if (!library_->loaded()) return;
  auto entry = reinterpret_cast<EntryProc>(library_->symbol(options_.entry));
  if (entry == nullptr) return;
  // Set only around the entry call, which may ask for the version and directory before any AEffect
  // exists to carry user.
  constructing = this;
  effect_ = entry(&TestHost::hostCallback);
  constructing = nullptr;
  if (effect_ != nullptr) effect_->user = this;
}

TestHost::~TestHost() {
  if (effect_ != nullptr) close();
}

bool TestHost::libraryLoaded() const {
  return library_ != nullptr && library_->loaded();
}

std::string TestHost::builtPlugin() {
  return PluginLibrary::builtFile(ZELK_TEST_PLUGIN_PATH, ZELK_TEST_PLUGIN_NAME);
}

TestHost::Options TestHost::withoutDefaultBank() {
  Options options;
  options.directory = PluginLibrary::folderOf(builtPlugin()) + "/no-default-bank";
  return options;
}

VstIntPtr ZELK_VST_CALL TestHost::hostCallback(AEffect* effect, int32_t opcode, int32_t index,
                                               VstIntPtr value, void* ptr, float opt) {
  // effect->user takes priority once set, so later callbacks from any thread reach the right host;
  // with neither source available the answer is 0.
  TestHost* host =
      (effect != nullptr && effect->user != nullptr) ? static_cast<TestHost*>(effect->user) : constructing;
  return host != nullptr ? host->answer(opcode, index, value, ptr, opt) : 0;
}

VstIntPtr TestHost::answer(int32_t opcode, int32_t index, VstIntPtr value, void*, float opt) {
  // These four opcodes are also logged with their thread and value, under the lock, so tests can
  // check their order across threads.
  if (opcode == kHostAutomate || opcode == kHostBeginEdit || opcode == kHostEndEdit ||
      opcode == kHostUpdateDisplay) {
    std::lock_guard<std::mutex> hold(editsLock_);
    edits_.push_back({opcode, index, opcode == kHostAutomate ? opt : 0.0f, std::this_thread::get_id()});
  }
  switch (opcode) {
    case kHostAutomate:
      return 0;
    case kHostUpdateDisplay:
      return 1;
    case kHostVersion:
      ++versionRequests;
      return options_.versionAnswer;
    case kHostGetDirectory:
      ++directoryRequests;
      // The answer is the string's address; the options can turn it into 0 to model a host that
      // has no directory.
      return options_.answerDirectory ? reinterpret_cast<VstIntPtr>(directoryAnswer_.c_str()) : 0;
    case kHostWantMidi:
      wantEventsCalls.push_back(value);
      return 1;
    case kHostBeginEdit:
      beginEdits.push_back(index);
      return 1;
    case kHostEndEdit:
      endEdits.push_back(index);
      return 1;
    case kHostSizeWindow:
      sizeWindowRequests.emplace_back(index, static_cast<int32_t>(value));
      return 1;
    default:
      otherRequests.push_back(opcode);
      return 0;
  }
}

std::vector<TestHost::EditRequest> TestHost::editRequests() const {
  std::lock_guard<std::mutex> hold(editsLock_);
  return edits_;
}

void TestHost::clearEditRequests() {
  std::lock_guard<std::mutex> hold(editsLock_);
  // The begin and end lists are cleared along with the edit log, so both views start empty
  // together.
  edits_.clear();
  beginEdits.clear();
  endEdits.clear();
}

VstIntPtr TestHost::dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) {
  if (effect_ == nullptr) throw std::logic_error("no effect");
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void TestHost::open() {
  dispatch(kOpOpen);
}

void TestHost::close() {
  dispatch(kOpClose);
  // The plug-in frees itself on close, so the pointer is dropped; this keeps the destructor from
  // closing a second time.
  effect_ = nullptr;
}

void TestHost::setSampleRate(float rate) {
  dispatch(kOpSetSampleRate, 0, 0, nullptr, rate);
}
void TestHost::setBlockSize(int32_t frames) {
  dispatch(kOpSetBlockSize, 0, frames);
}
void TestHost::resume() {
  dispatch(kOpMainsChanged, 0, 1);
}
void TestHost::suspend() {
  dispatch(kOpMainsChanged, 0, 0);
}

void TestHost::start(float rate, int32_t block) {
  open();
  setSampleRate(rate);
  setBlockSize(block);
  resume();
}

VstIntPtr TestHost::processEvents(const std::vector<MidiMessage>& messages) {
  VstEventList list;
  for (const MidiMessage& m : messages) list.add(m.deltaFrames, m.status, m.data1, m.data2);
  return processEventsRaw(list.events());
}

VstIntPtr TestHost::processEventsRaw(VstEvents* events) {
  return dispatch(kOpProcessEvents, 0, 0, events);
}

void TestHost::processReplacing(float* left, float* right, int32_t frames) {
  float* outputs[2] = {left, right};
  // No inputs are passed; the two pointers become the left and right outputs.
  effect_->processReplacing(effect_, nullptr, outputs, frames);
}

TestHost::Stereo TestHost::render(int32_t frames, int32_t block) {
  Stereo s;
  s.left.resize(frames);
  s.right.resize(frames);
  // Splits the work into block-sized calls with a shorter last call: frames 1000 with block 512
  // gives calls of 512 and 488.
  for (int32_t done = 0; done < frames; done += block) {
    int32_t n = std::min(block, frames - done);
    processReplacing(s.left.data() + done, s.right.data() + done, n);
  }
  return s;
}

void TestHost::setParameter(int32_t index, float value) {
  effect_->setParameter(effect_, index, value);
}
float TestHost::getParameter(int32_t index) {
  return effect_->getParameter(effect_, index);
}

std::string TestHost::text(int32_t opcode, int32_t index, size_t size) {
  // Hosts hand out fixed buffers; a guard region catches writes beyond the declared limit.
  std::vector<char> buffer(size + 64, '\x7f');
  // The rest of the buffer is filled with 0x7f. Zeroing the first byte makes a plug-in that writes
  // nothing yield an empty string.
  buffer[0] = 0;
  dispatch(opcode, index, 0, buffer.data());
  for (size_t i = size; i < buffer.size(); ++i) {
    if (buffer[i] != '\x7f') throw std::runtime_error("plug-in wrote beyond the text limit");
  }
  // strnlen stops at size, so a name written without a terminator is cut at the limit.
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}

std::string TestHost::parameterName(int32_t index) {
  return text(kOpGetParamName, index, kMaxParamStrLen + 1);
}
std::string TestHost::parameterLabel(int32_t index) {
  return text(kOpGetParamLabel, index, kMaxParamStrLen + 1);
}
std::string TestHost::parameterDisplay(int32_t index) {
  return text(kOpGetParamDisplay, index, kMaxParamStrLen + 1);
}

void TestHost::setProgram(int32_t program) {
  dispatch(kOpSetProgram, 0, program);
}
int32_t TestHost::program() {
  return static_cast<int32_t>(dispatch(kOpGetProgram));
}
void TestHost::setProgramName(const std::string& name) {
  // A mutable copy, because the opcode takes a non-const char pointer.
  std::string copy = name;
  dispatch(kOpSetProgramName, 0, 0, copy.data());
}
std::string TestHost::programName() {
  return text(kOpGetProgramName, 0, kMaxProgNameLen + 1);
}

TestHost::IndexedName TestHost::programNameIndexed(int32_t index) {
  constexpr size_t kSize = kMaxProgNameLen + 1;
  constexpr char kUntouched = '\x7f';
  std::vector<char> buffer(kSize + 64, kUntouched);
  IndexedName out{};
  out.answer = dispatch(kOpGetProgramNameIndexed, index, 0, buffer.data());
  for (size_t i = kSize; i < buffer.size(); ++i) {
    if (buffer[i] != kUntouched) throw std::runtime_error("plug-in wrote beyond the program name limit");
  }
  // Unlike text(), the first byte is not zeroed, so an untouched buffer can be told apart from an
  // empty name: written is true only when some byte below kSize differs from 0x7f.
  out.written = std::any_of(buffer.begin(), buffer.begin() + kSize, [](char c) { return c != kUntouched; });
  if (out.written) out.name = std::string(buffer.data(), strnlen(buffer.data(), kSize));
  return out;
}

std::vector<uint8_t> TestHost::getChunk(bool isPreset) {
  void* data = nullptr;
  // The plug-in points data at its chunk and returns the chunk's size. The bytes are copied out,
  // and a null pointer or a non-positive size gives an empty vector.
  VstIntPtr size = dispatch(kOpGetChunk, isPreset ? 1 : 0, 0, &data);
  if (data == nullptr || size <= 0) return {};
  auto* bytes = static_cast<uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

VstIntPtr TestHost::setChunk(const std::vector<uint8_t>& data, bool isPreset) {
  // A copy of exactly the given size, so reads beyond it are caught by the address sanitizer.
  auto copy = std::make_unique<uint8_t[]>(std::max<size_t>(1, data.size()));
  std::copy(data.begin(), data.end(), copy.get());
  return dispatch(kOpSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(data.size()), copy.get());
}

std::string TestHost::effectName() {
  return text(kOpGetEffectName, 0, kMaxEffectNameLen + 1);
}
std::string TestHost::vendorString() {
  return text(kOpGetVendorString, 0, kMaxVendorStrLen + 1);
}
std::string TestHost::productString() {
  return text(kOpGetProductString, 0, kMaxProductStrLen + 1);
}
VstIntPtr TestHost::canDo(const std::string& what) {
  std::string copy = what;
  // A copy for the same reason as in setProgramName: the opcode takes a non-const pointer.
  return dispatch(kOpCanDo, 0, 0, copy.data());
}
