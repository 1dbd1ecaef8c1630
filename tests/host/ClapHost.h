#pragma once
// A small CLAP host for tests: loads a built .clap file the way hosts do (dlopen or LoadLibraryW, the
// exported clap_entry, its factory), creates the plug-in and drives it through its records, and
// records what the plug-in asks of the host.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/clap/ClapAbi.h"

class PluginLibrary;

class ClapHost {
 public:
  // One input event: the bytes of any event record.
  struct Event {
    alignas(8) std::array<uint8_t, 64> bytes{};
    const clap_event_header* header() const {
      return reinterpret_cast<const clap_event_header*>(bytes.data());
    }
  };
  static Event noteOn(uint32_t time, int16_t channel, int16_t key, double velocity);
  static Event noteOff(uint32_t time, int16_t channel, int16_t key);
  static Event midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);
  static Event paramValue(uint32_t time, clap_id param, double value);

  // An event the plug-in pushed: gestures and values (others keep only type and time).
  struct OutEvent {
    uint16_t type;
    uint32_t time;
    uint32_t flags;
    clap_id param;
    double value;
  };

  struct Stereo {
    std::vector<float> left, right;
  };

  // The host extensions for pumping an editor's events that the host offers.
  struct Offers {
    bool timer = true;
    bool posixFd = false;
  };

  // Loads `path`, initialises the entry with it and creates and initialises the plug-in.
  explicit ClapHost(std::string path);
  ClapHost(std::string path, Offers offers);
  ~ClapHost();
  ClapHost(const ClapHost&) = delete;
  ClapHost& operator=(const ClapHost&) = delete;

  // The ZELK.clap built with the tests.
  static std::string builtPlugin();

  const clap_plugin_entry* entry() const { return entry_; }
  const clap_plugin_factory* factory() const { return factory_; }
  const clap_plugin* plugin() const { return plugin_; }
  template <typename T>
  const T* extension(const char* id) const {
    return plugin_ != nullptr ? static_cast<const T*>(plugin_->get_extension(plugin_, id)) : nullptr;
  }

  // activate and start_processing; stop_processing and deactivate.
  bool start(double rate, uint32_t maxFrames);
  void stop();
  // stop_processing and start_processing alone, as the audio thread calls them around a sleep.
  void pauseProcessing();
  bool resumeProcessing();
  // One block of `frames` with `events` (sorted by time) into the given channels.
  clap_process_status process(float* left, float* right, uint32_t frames, const std::vector<Event>& events);
  // `frames` in blocks of `block`, events given with absolute frames handed to the block that holds them.
  Stereo render(uint32_t frames, uint32_t block, const std::vector<Event>& events = {});
  // params.flush with `events`.
  void flush(const std::vector<Event>& events);

  // Parameters through the params extension.
  uint32_t paramCount() const;
  clap_param_info paramInfo(uint32_t index) const;
  double paramValue(clap_id id) const;
  std::string valueToText(clap_id id, double value, uint32_t capacity = 64) const;
  bool textToValue(clap_id id, const std::string& text, double& value) const;

  // State through streams that move at most `step` bytes per call.
  bool saveState(std::vector<uint8_t>& bytes, size_t step = SIZE_MAX);
  bool loadState(const std::vector<uint8_t>& bytes, size_t step = SIZE_MAX);

  // Runs the plug-in's on_main_thread when it asked for a callback.
  void runCallbacks();
  // Calls on_timer for every timer the plug-in has registered, as the host's timer would.
  void fireTimers();
  // Waits up to `timeoutMs` for the registered descriptors and calls on_fd for each that is ready, as
  // a host's event loop would (POSIX only).
  void pollDescriptors(int timeoutMs);

  // What the plug-in asked of the host, and what it pushed.
  std::atomic<int32_t> callbackRequests{0};
  std::atomic<int32_t> flushRequests{0};
  std::atomic<int32_t> flushRequestsFromAudio{0};
  int32_t valueRescans = 0;
  int32_t dirtyMarks = 0;
  std::vector<OutEvent> pushed;
  // Registered timers: id and period in milliseconds.
  struct Timer {
    clap_id id;
    uint32_t period;
  };
  std::vector<Timer> timers;
  // Registered descriptors and their flags.
  struct Descriptor {
    int fd;
    uint32_t flags;
  };
  std::vector<Descriptor> descriptors;
  // Window sizes the editor asked for.
  std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;

 private:
  static const void* ZELK_CLAP_CALL hostExtension(const clap_host* host, const char* id);
  static ClapHost& self(const clap_host* host);

  std::unique_ptr<PluginLibrary> library_;
  const clap_plugin_entry* entry_ = nullptr;
  bool entryInitialised_ = false;
  const clap_plugin_factory* factory_ = nullptr;
  const clap_plugin* plugin_ = nullptr;
  bool active_ = false;
  clap_host host_{};
  std::thread::id mainThread_;
  Offers offers_;
  clap_id nextTimer_ = 1;
};
