#pragma once
// A small VST 2.4 host for tests: loads a built plug-in file the way a host does (dlopen or
// LoadLibraryW, VSTPluginMain, the dispatcher and the AEffect entries) and records what the plug-in
// asks of it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/vst2/VstAbi.h"

class PluginLibrary;

class TestHost {
 public:
  struct Options {
    int32_t versionAnswer = kVstVersion;  // answer to the version request; 0 = "no usable host"
    bool answerDirectory = true;          // answer getDirectory at all
    std::string directory;                // answer text; empty = the plug-in file's own folder
    const char* entry = "VSTPluginMain";  // or "main"
  };
  struct MidiMessage {
    int32_t deltaFrames;
    uint8_t status, data1, data2;
  };
  struct Stereo {
    std::vector<float> left, right;
  };
  // A request that tells the host about an edit: automate, beginEdit, endEdit or updateDisplay.
  struct EditRequest {
    int32_t opcode;
    int32_t index;
    float value;             // automate: the normalised value
    std::thread::id thread;  // the thread that made it
    bool operator==(const EditRequest&) const = default;
  };

  explicit TestHost(std::string pluginPath);
  TestHost(std::string pluginPath, Options options);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The path of the plug-in built with the tests.
  static std::string builtPlugin();
  // Options whose directory answer names a folder without a bank file, so a new instance of the built
  // plug-in keeps the default tones instead of loading the starter bank that lies beside it.
  static Options withoutDefaultBank();

  bool libraryLoaded() const;
  AEffect* effect() const { return effect_; }
  bool hasEffect() const { return effect_ != nullptr; }

  VstIntPtr dispatch(int32_t opcode, int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);

  // Lifecycle in the usual host order.
  void open();
  void close();  // the instance frees itself; effect() becomes null
  void setSampleRate(float rate);
  void setBlockSize(int32_t frames);
  void resume();
  void suspend();
  // open, setSampleRate, setBlockSize, resume.
  void start(float rate = 44100.0f, int32_t block = 512);

  // Audio and MIDI.
  VstIntPtr processEvents(const std::vector<MidiMessage>& messages);
  VstIntPtr processEventsRaw(VstEvents* events);
  void processReplacing(float* left, float* right, int32_t frames);
  Stereo render(int32_t frames, int32_t block = 512);

  // Parameters.
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index);
  std::string parameterName(int32_t index);
  std::string parameterLabel(int32_t index);
  std::string parameterDisplay(int32_t index);

  // Programs and chunks.
  void setProgram(int32_t program);
  int32_t program();
  void setProgramName(const std::string& name);
  std::string programName();
  // Program name by index into the 24 + 1 bytes hosts hand out, followed by guard bytes: the answer,
  // whether anything was written and the text. Throws when the plug-in wrote into the guard.
  struct IndexedName {
    VstIntPtr answer;
    bool written;
    std::string name;
  };
  IndexedName programNameIndexed(int32_t index);
  std::vector<uint8_t> getChunk(bool isPreset);
  VstIntPtr setChunk(const std::vector<uint8_t>& data, bool isPreset);

  // Identity.
  std::string effectName();
  std::string vendorString();
  std::string productString();
  VstIntPtr canDo(const std::string& what);

  // What the plug-in asked of the host.
  int32_t versionRequests = 0;
  int32_t directoryRequests = 0;
  std::vector<VstIntPtr> wantEventsCalls;
  std::vector<int32_t> beginEdits;
  std::vector<int32_t> endEdits;
  // Window sizes (width, height) the editor asked for.
  std::vector<std::pair<int32_t, int32_t>> sizeWindowRequests;
  std::vector<int32_t> otherRequests;
  // The edit requests in the order made, from whatever thread.
  std::vector<EditRequest> editRequests() const;
  void clearEditRequests();

 private:
  static VstIntPtr ZELK_VST_CALL hostCallback(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value,
                                              void* ptr, float opt);
  VstIntPtr answer(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt);
  std::string text(int32_t opcode, int32_t index, size_t size);

  mutable std::mutex editsLock_;
  std::vector<EditRequest> edits_;
  std::string path_;
  Options options_;
  std::string directoryAnswer_;
  std::unique_ptr<PluginLibrary> library_;
  AEffect* effect_ = nullptr;
};
