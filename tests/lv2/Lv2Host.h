#pragma once
// A small LV2 host for tests, on Debian's lilv: finds a plug-in by its URI on LV2_PATH, instantiates
// it with a URID map, connects every port, feeds MIDI as an atom sequence, and saves and restores state
// and presets through lilv as hosts do.
#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Lv2Host {
 public:
  struct MidiMessage {
    int32_t frame;
    uint8_t status, data1, data2;
  };
  struct Stereo {
    std::vector<float> left, right;
  };
  struct StateDeleter {
    void operator()(LilvState* s) const { lilv_state_free(s); }
  };
  using State = std::unique_ptr<LilvState, StateDeleter>;
  // One property as the plug-in's state interface stored it.
  struct Property {
    uint32_t type;
    std::vector<uint8_t> value;
  };

  // Loads the world from LV2_PATH and instantiates the plug-in `uri` at `rate`, offering it a worker
  // unless `worker` is false. The worker's jobs run after each block, off the plug-in's run call, and
  // their responses go back to the plug-in before the next block.
  Lv2Host(const std::string& uri, double rate, bool worker = true);
  ~Lv2Host();
  Lv2Host(const Lv2Host&) = delete;
  Lv2Host& operator=(const Lv2Host&) = delete;

  bool found() const { return plugin_ != nullptr; }
  bool instantiated() const { return instance_ != nullptr; }
  const LilvPlugin* plugin() const { return plugin_; }
  LilvWorld* world() const { return world_; }

  // The process-wide URID map and unmap every instance shares, as one host's instances do.
  static LV2_URID map(const char* uri);
  static const char* unmap(LV2_URID urid);

  uint32_t portCount() const { return static_cast<uint32_t>(controls_.size()); }
  // The index of the port with this symbol; throws when there is none.
  uint32_t portIndex(const std::string& symbol) const;
  // Control input port values, by port index.
  void setControl(uint32_t port, float value) { controls_[port] = value; }
  float control(uint32_t port) const { return controls_[port]; }

  // One block: the events (in time order) into the atom input, then run.
  void run(const std::vector<MidiMessage>& events, float* left, float* right, uint32_t frames);
  Stereo render(int32_t frames, int32_t block = 512);
  void deactivate();

  // State through lilv: a snapshot of the instance (port values and the state interface's
  // properties), its Turtle text and back, and restoring one into this instance.
  State saveState();
  std::string stateText(const LilvState* state);
  State stateFromText(const std::string& text);
  void restoreState(const LilvState* state);
  // The properties the state interface stores right now, read through the interface itself.
  std::map<std::string, Property> stateProperties();
  // Hands exactly these properties to the state interface's restore.
  void restoreProperties(const std::map<std::string, Property>& properties);

  // Presets: label and URI of each preset the world relates to the plug-in, and applying one.
  struct Preset {
    std::string uri, label;
  };
  std::vector<Preset> presets();
  bool applyPreset(const std::string& uri);

  // The plug-in's X11 UI as a host shows it: loaded from the bundle through lilv, made a child of
  // `parent`, given the host's idle calls. Port writes it makes reach the plug-in at the next run:
  // control values into the ports, messages into the control atom port; the notify port's messages
  // and changed control values go back to it after each run. A `scaleFactor` above 0 goes to the UI
  // as the ui:scaleFactor option.
  bool openUi(unsigned long parent, float scaleFactor = 0.0f);
  // Sets the open UI's ui:scaleFactor through its options interface: the LV2_Options_Status, or
  // UINT32_MAX when the UI has no such interface.
  uint32_t setUiScale(float factor);
  // False once the UI asked to be closed.
  bool idleUi();
  void closeUi();
  bool uiOpen() const { return ui_ != nullptr; }
  // The size the UI asked for with ui:resize; 0 before.
  int uiWidth = 0, uiHeight = 0;
  // The UI's port writes in order: control port, value (messages give NaN).
  std::vector<std::pair<uint32_t, float>> uiWrites;
  // The types of the objects the plug-in sent on its notify port, in order, and the objects.
  std::vector<std::string> notifications;
  std::vector<std::vector<uint8_t>> notified;
  // A message for the control atom port at the next run, as a UI sends it (the whole atom).
  void postMessage(const void* atom, size_t size);
  static LV2_URID_Map* uridMap();
  // ui:touch calls: port, grabbed.
  std::vector<std::pair<uint32_t, bool>> uiTouches;

 private:
  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle self, uint32_t size, const void* data);
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle self, uint32_t size, const void* data);
  void runWorker();
  static void uiWrite(LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer);
  static int uiResize(LV2UI_Feature_Handle self, int width, int height);
  static void uiTouch(LV2UI_Feature_Handle self, uint32_t port, bool grabbed);
  void deliverToUi();
  static const void* portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type);
  static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);
  void buildSequence(const std::vector<MidiMessage>& events);

  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  LilvInstance* instance_ = nullptr;
  std::vector<float> controls_;
  std::vector<bool> isControl_;
  std::vector<float> controlsShown_;  // the values the UI last heard
  std::vector<uint64_t> sequence_;    // 8-byte aligned atom sequence buffers: MIDI, control, notify
  std::vector<uint64_t> control_;
  std::vector<uint64_t> notify_;
  std::vector<std::vector<uint8_t>> pendingMessages_;  // the UI's messages for the next run
  uint32_t controlPort_ = UINT32_MAX, notifyPort_ = UINT32_MAX;
  void* uiLibrary_ = nullptr;
  const LV2UI_Descriptor* uiDescriptor_ = nullptr;
  LV2UI_Handle ui_ = nullptr;
  const LV2UI_Idle_Interface* uiIdle_ = nullptr;
  const LV2_Options_Interface* uiOptions_ = nullptr;
  LV2UI_Resize resizeFeature_{};
  LV2UI_Touch touchFeature_{};
  std::vector<float> scratch_;  // audio buffers of ports the caller gives none for
  LV2_Worker_Schedule schedule_{};
  const LV2_Worker_Interface* worker_ = nullptr;
  std::vector<std::vector<uint8_t>> jobs_, responses_;
};
