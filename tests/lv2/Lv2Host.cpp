/*
 * Hosts one LV2 plug-in in-process through lilv. It loads every installed bundle, instantiates the
 * plug-in by URI and binds each control port to a float it owns. It then runs the plug-in block by
 * block on MIDI packed into an atom sequence. A process-wide URID table serves map and unmap for
 * the plug-in, UI and state calls alike. After each run the host works the plug-in's worker jobs
 * on the same thread, then passes control changes and notify events to an open X11 UI. The UI's
 * writes return through uiWrite. State moves through lilv or as property maps.
 */
#include "tests/lv2/Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <dlfcn.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {
// Size of each atom buffer in bytes.
constexpr size_t kSequenceBytes = 1 << 16;
// The scratch buffer holds this many floats per channel, for outputs the caller passes as null.
constexpr uint32_t kMaxFrames = 8192;

// Ids start at 1, so uris[id - 1] gives back the text; the mutex lets any thread map.
struct UridTable {
  std::mutex lock;
  std::map<std::string, LV2_URID> ids;
  std::vector<std::string> uris;  // uris[id - 1]
};
UridTable& urids() {
  static UridTable table;
  return table;
}

// The handle is unused because every instance shares the one table.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
  return Lv2Host::map(uri);
}
const char* unmapUrid(LV2_URID_Unmap_Handle, LV2_URID urid) {
  return Lv2Host::unmap(urid);
}
LV2_URID_Map gMap = {nullptr, mapUri};
LV2_URID_Unmap gUnmap = {nullptr, unmapUrid};
const LV2_Feature gMapFeature = {LV2_URID__map, &gMap};
const LV2_Feature gUnmapFeature = {LV2_URID__unmap, &gUnmap};
// A null-terminated feature list, used when no worker is requested and for state and UI calls.
const LV2_Feature* const gFeatures[] = {&gMapFeature, &gUnmapFeature, nullptr};

// The instance's state interface save with a store function that keeps every property.
LV2_State_Status storeProperty(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                               uint32_t type, uint32_t /*flags*/) {
  // The handle is the map passed by stateProperties. Saving a key twice keeps the last value, and
  // flags are ignored.
  auto& out = *static_cast<std::map<std::string, Lv2Host::Property>*>(handle);
  const auto* bytes = static_cast<const uint8_t*>(value);
  out[Lv2Host::unmap(key)] = {type, std::vector<uint8_t>(bytes, bytes + size)};
  return LV2_STATE_SUCCESS;
}
}  // namespace

LV2_URID Lv2Host::map(const char* uri) {
  UridTable& t = urids();
  std::lock_guard<std::mutex> guard(t.lock);
  // try_emplace inserts only when the URI is new, using the next free id. With 3 URIs known, a new
  // one gets 4 and is stored at uris[3]. A known URI returns its old id and leaves the table
  // unchanged.
  auto [it, added] = t.ids.try_emplace(uri, static_cast<LV2_URID>(t.uris.size() + 1));
  if (added) t.uris.emplace_back(uri);
  return it->second;
}

const char* Lv2Host::unmap(LV2_URID urid) {
  UridTable& t = urids();
  std::lock_guard<std::mutex> guard(t.lock);
  // 0 and any id not yet handed out give null.
  return urid >= 1 && urid <= t.uris.size() ? t.uris[urid - 1].c_str() : nullptr;
}

// The buffers are built from uint64_t so that the atoms sit on 8-byte boundaries; each holds
// kSequenceBytes.
Lv2Host::Lv2Host(const std::string& uri, double rate, bool worker)
    : sequence_(kSequenceBytes / sizeof(uint64_t)),
      control_(kSequenceBytes / sizeof(uint64_t)),
      notify_(kSequenceBytes / sizeof(uint64_t)) {
  world_ = lilv_world_new();
  lilv_world_load_all(world_);
  LilvNode* node = lilv_new_uri(world_, uri.c_str());
  plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
  lilv_node_free(node);
  // For an unknown URI, plugin_ and instance_ stay null; the destructor still frees the world.
  if (plugin_ == nullptr) return;
  const uint32_t ports = lilv_plugin_get_num_ports(plugin_);
  controls_.assign(ports, 0.0f);
  std::vector<float> defaults(ports);
  lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
  for (uint32_t i = 0; i < ports; ++i) {
    // Controls start at 0 and take the plug-in's declared default where there is one; lilv reports
    // NaN when a port has none.
    if (!std::isnan(defaults[i])) controls_[i] = defaults[i];
  }
  // schedule_ is a member because the plug-in may keep its data pointer after instantiate. The
  // feature array itself is only needed for the call.
  schedule_ = {this, scheduleWork};
  const LV2_Feature scheduleFeature = {LV2_WORKER__schedule, &schedule_};
  const LV2_Feature* const withWorker[] = {&gMapFeature, &gUnmapFeature, &scheduleFeature, nullptr};
  instance_ = lilv_plugin_instantiate(plugin_, rate, worker ? withWorker : gFeatures);
  if (instance_ == nullptr) return;
  // Null when the plug-in offers no worker interface, in which case runWorker does nothing.
  worker_ = static_cast<const LV2_Worker_Interface*>(
      lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
  scratch_.assign(2 * kMaxFrames, 0.0f);
  LilvNode* controlClass = lilv_new_uri(world_, LV2_CORE__ControlPort);
  isControl_.assign(ports, false);
  for (uint32_t i = 0; i < ports; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
    isControl_[i] = lilv_port_is_a(plugin_, port, controlClass);
    // Only control ports are bound here; atom and audio ports are connected on every run.
    if (isControl_[i]) lilv_instance_connect_port(instance_, i, &controls_[i]);
  }
  lilv_node_free(controlClass);
  // Marks every value as already shown, so deliverToUi sends only later changes.
  controlsShown_ = controls_;
  LilvNode* symbol = lilv_new_string(world_, "control");
  // When a port is absent its index is left unchanged; run and deliverToUi treat UINT32_MAX as "no
  // port".
  if (const LilvPort* p = lilv_plugin_get_port_by_symbol(plugin_, symbol))
    controlPort_ = lilv_port_get_index(plugin_, p);
  lilv_node_free(symbol);
  symbol = lilv_new_string(world_, "notify");
  if (const LilvPort* p = lilv_plugin_get_port_by_symbol(plugin_, symbol))
    notifyPort_ = lilv_port_get_index(plugin_, p);
  lilv_node_free(symbol);
  // Activated last, so the instance can run straight after construction.
  lilv_instance_activate(instance_);
}

Lv2Host::~Lv2Host() {
  closeUi();
  if (instance_ != nullptr) {
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  lilv_world_free(world_);
}

void Lv2Host::deactivate() {
  lilv_instance_deactivate(instance_);
}

uint32_t Lv2Host::portIndex(const std::string& symbol) const {
  LilvNode* node = lilv_new_string(world_, symbol.c_str());
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, node);
  lilv_node_free(node);
  // Throws for an unknown symbol, so a typo in a test fails loudly rather than writing to some
  // other port.
  if (port == nullptr) throw std::runtime_error("no port " + symbol);
  return lilv_port_get_index(plugin_, port);
}

void Lv2Host::buildSequence(const std::vector<MidiMessage>& events) {
  auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(sequence_.data());
  seq->atom.type = map(LV2_ATOM__Sequence);
  // Starts an empty sequence: the atom size covers only the body header, and each append grows it.
  seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
  seq->body.unit = 0;
  seq->body.pad = 0;
  // Capacity counts the body only, which is the buffer minus the atom header, as the append helper
  // expects.
  const uint32_t capacity = kSequenceBytes - sizeof(LV2_Atom);
  const LV2_URID midi = map(LV2_MIDI__MidiEvent);
  for (const MidiMessage& m : events) {
    struct {
      LV2_Atom_Event event;
      uint8_t bytes[4];
    } e{};
    e.event.time.frames = m.frame;
    e.event.body.type = midi;
    // Program changes and channel pressure are two bytes long.
    const uint8_t command = m.status & 0xF0;
    // Status 0xC3 sends 2 bytes, while 0x90 sends 3; the bytes array has room for the third byte
    // either way.
    e.event.body.size = command == 0xC0 || command == 0xD0 ? 2 : 3;
    e.bytes[0] = m.status;
    e.bytes[1] = m.data1;
    e.bytes[2] = m.data2;
    // The helper returns null once the next event would not fit.
    if (lv2_atom_sequence_append_event(seq, capacity, &e.event) == nullptr) {
      throw std::runtime_error("atom sequence full");
    }
  }
}

void Lv2Host::run(const std::vector<MidiMessage>& events, float* left, float* right, uint32_t frames) {
  buildSequence(events);
  // Port 0 is taken as the MIDI input, and ports 1 and 2 as the outputs. They are reconnected on
  // every run because the caller's buffers change.
  lilv_instance_connect_port(instance_, 0, sequence_.data());
  if (controlPort_ != UINT32_MAX) {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(control_.data());
    seq->atom.type = map(LV2_ATOM__Sequence);
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;
    seq->body.pad = 0;
    // Queued messages go out at frame 0 of this run and are then dropped, so each one is sent
    // once.
    for (const std::vector<uint8_t>& message : pendingMessages_) {
      // Each message is already a whole atom, so the event only adds the time stamp in front: a
      // 24-byte atom becomes a 32-byte event.
      std::vector<uint8_t> event(sizeof(LV2_Atom_Event) - sizeof(LV2_Atom) + message.size());
      auto* e = reinterpret_cast<LV2_Atom_Event*>(event.data());
      e->time.frames = 0;
      std::memcpy(&e->body, message.data(), message.size());
      if (lv2_atom_sequence_append_event(seq, kSequenceBytes - sizeof(LV2_Atom), e) == nullptr) {
        throw std::runtime_error("control sequence full");
      }
    }
    pendingMessages_.clear();
    lilv_instance_connect_port(instance_, controlPort_, seq);
  }
  if (notifyPort_ != UINT32_MAX) {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
    seq->atom.type = 0;
    // The output port gets an empty chunk whose size says how much the plug-in may write. A
    // plug-in that writes sets the type to Sequence, which deliverToUi checks.
    seq->atom.size = kSequenceBytes - sizeof(LV2_Atom);
    lilv_instance_connect_port(instance_, notifyPort_, seq);
  }
  // Null outputs go to the two halves of scratch: left at offset 0, right at offset kMaxFrames.
  lilv_instance_connect_port(instance_, 1, left != nullptr ? left : scratch_.data());
  lilv_instance_connect_port(instance_, 2, right != nullptr ? right : scratch_.data() + kMaxFrames);
  lilv_instance_run(instance_, frames);
  // Work scheduled during this run is done right after it, so its results are in place before the
  // UI update and the next run.
  runWorker();
  deliverToUi();
}

LV2_Worker_Status Lv2Host::scheduleWork(LV2_Worker_Schedule_Handle self, uint32_t size, const void* data) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The bytes are copied because the caller's buffer need not outlive the call.
  static_cast<Lv2Host*>(self)->jobs_.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Lv2Host::respond(LV2_Worker_Respond_Handle self, uint32_t size, const void* data) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  static_cast<Lv2Host*>(self)->responses_.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

void Lv2Host::runWorker() {
  if (worker_ == nullptr) return;
  LV2_Handle handle = lilv_instance_get_handle(instance_);
  // std::exchange moves the queue out before the loop. Responses that work makes through respond
  // are handled by the following loop in this same call.
  for (const std::vector<uint8_t>& job : std::exchange(jobs_, {}))
    worker_->work(handle, respond, this, static_cast<uint32_t>(job.size()), job.data());
  for (const std::vector<uint8_t>& response : std::exchange(responses_, {}))
    worker_->work_response(handle, static_cast<uint32_t>(response.size()), response.data());
  // end_run is optional in the interface, hence the null check.
  if (worker_->end_run != nullptr) worker_->end_run(handle);
}

Lv2Host::Stereo Lv2Host::render(int32_t frames, int32_t block) {
  Stereo out;
  out.left.resize(static_cast<size_t>(frames));
  out.right.resize(static_cast<size_t>(frames));
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(block, frames - done);
    run({}, out.left.data() + done, out.right.data() + done, static_cast<uint32_t>(n));
    done += n;
  }
  return out;
}

// Called by lilv while saving. It reports a port's value as one Float atom read from controls_,
// and portIndex throws for an unknown symbol.
const void* Lv2Host::portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type) {
  auto* host = static_cast<Lv2Host*>(self);
  *size = sizeof(float);
  *type = map(LV2_ATOM__Float);
  return &host->controls_[host->portIndex(symbol)];
}

void Lv2Host::setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
  auto* host = static_cast<Lv2Host*>(self);
  float v;
  // Accepts Float, Double or Int atoms and converts each to float, so Int 3 becomes 3.0f. Any
  // other type or size throws.
  if (type == map(LV2_ATOM__Float) && size == sizeof(float)) {
    std::memcpy(&v, value, sizeof v);
  } else if (type == map(LV2_ATOM__Double) && size == sizeof(double)) {
    double d;
    std::memcpy(&d, value, sizeof d);
    v = static_cast<float>(d);
  } else if (type == map(LV2_ATOM__Int) && size == sizeof(int32_t)) {
    int32_t i;
    std::memcpy(&i, value, sizeof i);
    v = static_cast<float>(i);
  } else {
    throw std::runtime_error(std::string("port value of another type for ") + symbol);
  }
  host->controls_[host->portIndex(symbol)] = v;
}

Lv2Host::State Lv2Host::saveState() {
  // Collects the port values through portValue together with the plug-in's own state, with no
  // directories given.
  return State(lilv_state_new_from_instance(plugin_, instance_, &gMap, nullptr, nullptr, nullptr, nullptr,
                                            portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                            gFeatures));
}

std::string Lv2Host::stateText(const LilvState* state) {
  // Serialises the state under a fixed subject URI; a null result gives an empty string.
  char* text = lilv_state_to_string(world_, &gMap, &gUnmap, state, "urn:zelk-fm:test:state", nullptr);
  std::string out = text != nullptr ? text : "";
  lilv_free(text);
  return out;
}

Lv2Host::State Lv2Host::stateFromText(const std::string& text) {
  return State(lilv_state_new_from_string(world_, &gMap, text.c_str()));
}

void Lv2Host::restoreState(const LilvState* state) {
  // Port values come back through setPortValue.
  lilv_state_restore(state, instance_, setPortValue, this, 0, gFeatures);
}

std::map<std::string, Lv2Host::Property> Lv2Host::stateProperties() {
  std::map<std::string, Property> out;
  const auto* iface = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
  if (iface != nullptr) {
    // Without a state interface the returned map stays empty.
    iface->save(lilv_instance_get_handle(instance_), storeProperty, &out,
                LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, gFeatures);
  }
  return out;
}

namespace {
const void* retrieveProperty(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                             uint32_t* flags) {
  const auto& in = *static_cast<const std::map<std::string, Lv2Host::Property>*>(handle);
  auto it = in.find(Lv2Host::unmap(key));
  // An unknown key returns null, so the plug-in sees that property as absent.
  if (it == in.end()) return nullptr;
  *size = it->second.value.size();
  *type = it->second.type;
  *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  // Points into the caller's map, which lives until restore returns.
  return it->second.value.data();
}
}  // namespace

void Lv2Host::restoreProperties(const std::map<std::string, Property>& properties) {
  const auto* iface = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
  if (iface == nullptr) throw std::runtime_error("no state interface");
  // The const_cast only fits the map into the void* handle; retrieveProperty only reads it.
  iface->restore(lilv_instance_get_handle(instance_), retrieveProperty,
                 const_cast<std::map<std::string, Property>*>(&properties), 0, gFeatures);
}

std::vector<Lv2Host::Preset> Lv2Host::presets() {
  std::vector<Preset> out;
  LilvNode* presetClass = lilv_new_uri(world_, LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(world_, LILV_NS_RDFS "label");
  LilvNodes* related = lilv_plugin_get_related(plugin_, presetClass);
  LILV_FOREACH(nodes, i, related) {
    const LilvNode* preset = lilv_nodes_get(related, i);
    // A preset may be described in its own file, so each one is loaded before its label is looked
    // up.
    lilv_world_load_resource(world_, preset);
    LilvNodes* labels = lilv_world_find_nodes(world_, preset, label, nullptr);
    const LilvNode* first = labels != nullptr ? lilv_nodes_get_first(labels) : nullptr;
    // A preset without an rdfs:label gets an empty label.
    out.push_back({lilv_node_as_uri(preset), first != nullptr ? lilv_node_as_string(first) : ""});
    lilv_nodes_free(labels);
  }
  lilv_nodes_free(related);
  lilv_node_free(label);
  lilv_node_free(presetClass);
  return out;
}

bool Lv2Host::applyPreset(const std::string& uri) {
  LilvNode* node = lilv_new_uri(world_, uri.c_str());
  lilv_world_load_resource(world_, node);
  State state(lilv_state_new_from_world(world_, &gMap, node));
  lilv_node_free(node);
  // Returns false when lilv builds no state from the URI.
  if (state == nullptr) return false;
  restoreState(state.get());
  return true;
}

void Lv2Host::deliverToUi() {
  if (notifyPort_ != UINT32_MAX) {
    const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
    // Events are read only if the plug-in wrote a sequence. Each object is recorded both by the
    // name of its otype and as raw bytes, header included.
    if (seq->atom.type == map(LV2_ATOM__Sequence)) {
      LV2_ATOM_SEQUENCE_FOREACH(seq, event) {
        if (event->body.type == map(LV2_ATOM__Object)) {
          notifications.emplace_back(
              unmap(reinterpret_cast<const LV2_Atom_Object*>(&event->body)->body.otype));
          const auto* bytes = reinterpret_cast<const uint8_t*>(&event->body);
          notified.emplace_back(bytes, bytes + lv2_atom_total_size(&event->body));
        }
      }
    }
  }
  // The notify events above are recorded even when no UI is open.
  if (ui_ == nullptr) return;
  for (uint32_t i = 0; i < controls_.size(); ++i) {
    // Only values that changed since they were last shown are sent, so a value the UI wrote itself
    // is not echoed back.
    if (isControl_[i] && controls_[i] != controlsShown_[i]) {
      controlsShown_[i] = controls_[i];
      uiDescriptor_->port_event(ui_, i, sizeof(float), 0, &controls_[i]);
    }
  }
  if (notifyPort_ == UINT32_MAX) return;
  const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
  if (seq->atom.type != map(LV2_ATOM__Sequence)) return;
  // Every notify event, object or not, goes to the UI as an atom:eventTransfer message.
  LV2_ATOM_SEQUENCE_FOREACH(seq, event) {
    uiDescriptor_->port_event(ui_, notifyPort_, static_cast<uint32_t>(lv2_atom_total_size(&event->body)),
                              map(LV2_ATOM__eventTransfer), &event->body);
  }
}

void Lv2Host::uiWrite(LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer) {
  auto* host = static_cast<Lv2Host*>(const_cast<void*>(self));
  // Protocol 0 is a plain float write, and it is applied only to an in-range control port.
  if (protocol == 0 && size == sizeof(float) && port < host->controls_.size() && host->isControl_[port]) {
    float value;
    std::memcpy(&value, buffer, sizeof value);
    host->controls_[port] = value;
    // The UI knows this value already.
    host->controlsShown_[port] = value;
    host->uiWrites.emplace_back(port, value);
  } else if (protocol == map(LV2_ATOM__eventTransfer) && port == host->controlPort_) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    host->pendingMessages_.emplace_back(bytes, bytes + size);
    host->uiWrites.emplace_back(port, std::nanf(""));
  }
}

int Lv2Host::uiResize(LV2UI_Feature_Handle self, int width, int height) {
  auto* host = static_cast<Lv2Host*>(self);
  host->uiWidth = width;
  host->uiHeight = height;
  // Records the size the UI asks for; 0 reports success.
  return 0;
}

void Lv2Host::uiTouch(LV2UI_Feature_Handle self, uint32_t port, bool grabbed) {
  static_cast<Lv2Host*>(self)->uiTouches.emplace_back(port, grabbed);
}

namespace {
// One ui:scaleFactor option and the zero option that ends the list.
struct ScaleOption {
  // The option points at factor, so copying is deleted: a copy's pointer would still refer to the
  // original object.
  float factor;
  LV2_Options_Option options[2];
  explicit ScaleOption(float f) : factor(f) {
    options[0] = {LV2_OPTIONS_INSTANCE,          0,      Lv2Host::map(LV2_UI__scaleFactor), sizeof factor,
                  Lv2Host::map(LV2_ATOM__Float), &factor};
    // The all-zero entry ends the option list.
    options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  }
  ScaleOption(const ScaleOption&) = delete;
  ScaleOption& operator=(const ScaleOption&) = delete;
};
}  // namespace

bool Lv2Host::openUi(unsigned long parent, float scaleFactor) {
  LilvUIs* uis = lilv_plugin_get_uis(plugin_);
  LilvNode* x11 = lilv_new_uri(world_, LV2_UI__X11UI);
  const LilvUI* chosen = nullptr;
  LILV_FOREACH(uis, i, uis) {
    const LilvUI* ui = lilv_uis_get(uis, i);
    // When several X11 UIs are listed, the last one wins.
    if (lilv_ui_is_a(ui, x11)) chosen = ui;
  }
  lilv_node_free(x11);
  bool opened = false;
  if (chosen != nullptr) {
    // The file URIs are turned into paths for dlopen and instantiate; both are freed with
    // lilv_free below.
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(chosen)), nullptr);
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(chosen)), nullptr);
    // Kept loaded after closing, as hosts do: fontconfig keeps process-wide tables its code set up.
    uiLibrary_ = dlopen(binary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    auto entry = uiLibrary_ != nullptr
                     ? reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(uiLibrary_, "lv2ui_descriptor"))
                     : nullptr;
    const char* uri = lilv_node_as_uri(lilv_ui_get_uri(chosen));
    // Walks the descriptors until the entry returns null and keeps the one whose URI matches the
    // chosen UI.
    for (uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i) {
      if (std::strcmp(entry(i)->URI, uri) == 0) uiDescriptor_ = entry(i);
    }
    if (uiDescriptor_ != nullptr) {
      resizeFeature_ = {this, uiResize};
      touchFeature_ = {this, uiTouch};
      const LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
      const LV2_Feature idleFeature = {LV2_UI__idleInterface, nullptr};
      const LV2_Feature resizeFeature = {LV2_UI__resize, &resizeFeature_};
      const LV2_Feature touchFeature = {LV2_UI__touch, &touchFeature_};
      // The feature structs and the scale option last only until this block ends. resizeFeature_
      // and touchFeature_ are members because the UI calls them later.
      const ScaleOption scale(scaleFactor);
      const LV2_Feature optionsFeature = {LV2_OPTIONS__options,
                                          const_cast<LV2_Options_Option*>(scale.options)};
      // A non-positive scaleFactor puts null in the options slot, and that null ends the list
      // there, just as the final null does.
      const LV2_Feature* const features[] = {&gMapFeature,
                                             &gUnmapFeature,
                                             &parentFeature,
                                             &idleFeature,
                                             &resizeFeature,
                                             &touchFeature,
                                             scaleFactor > 0.0f ? &optionsFeature : nullptr,
                                             nullptr};
      LV2UI_Widget widget = nullptr;
      ui_ = uiDescriptor_->instantiate(uiDescriptor_, lilv_node_as_uri(lilv_plugin_get_uri(plugin_)), bundle,
                                       uiWrite, this, &widget, features);
      if (ui_ != nullptr && uiDescriptor_->extension_data != nullptr) {
        uiIdle_ =
            static_cast<const LV2UI_Idle_Interface*>(uiDescriptor_->extension_data(LV2_UI__idleInterface));
        uiOptions_ =
            static_cast<const LV2_Options_Interface*>(uiDescriptor_->extension_data(LV2_OPTIONS__interface));
      }
      // Counting as opened needs both a widget and an idle interface. A UI made without them is
      // still kept for closeUi and receives the port values below.
      opened = ui_ != nullptr && widget != nullptr && uiIdle_ != nullptr;
      // The host tells a new UI every control port's value.
      if (ui_ != nullptr) {
        for (uint32_t i = 0; i < controls_.size(); ++i) {
          // Sends every control value once, then marks them all as shown.
          if (isControl_[i]) uiDescriptor_->port_event(ui_, i, sizeof(float), 0, &controls_[i]);
        }
        controlsShown_ = controls_;
      }
    }
    lilv_free(binary);
    lilv_free(bundle);
  }
  lilv_uis_free(uis);
  return opened;
}

bool Lv2Host::idleUi() {
  // True only while the UI's idle call returns 0; a nonzero return means the UI asked to close.
  return ui_ != nullptr && uiIdle_ != nullptr && uiIdle_->idle(ui_) == 0;
}

uint32_t Lv2Host::setUiScale(float factor) {
  // UINT32_MAX means there is no UI or it has no options interface; otherwise the UI's own status
  // is returned.
  if (ui_ == nullptr || uiOptions_ == nullptr) return UINT32_MAX;
  const ScaleOption scale(factor);
  return uiOptions_->set(ui_, scale.options);
}

void Lv2Host::closeUi() {
  // cleanup runs before dlclose because its code lives in that library; RTLD_NODELETE keeps the
  // code mapped regardless.
  if (ui_ != nullptr) uiDescriptor_->cleanup(ui_);
  ui_ = nullptr;
  uiIdle_ = nullptr;
  uiOptions_ = nullptr;
  uiDescriptor_ = nullptr;
  if (uiLibrary_ != nullptr) dlclose(uiLibrary_);
  uiLibrary_ = nullptr;
}

// Queued like the UI's atom writes and sent on the control port at the next run; the bytes are
// passed on as a whole atom.
void Lv2Host::postMessage(const void* atom, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(atom);
  pendingMessages_.emplace_back(bytes, bytes + size);
}

// The map used by the host's own calls, so tests can build atoms with the same URIDs.
LV2_URID_Map* Lv2Host::uridMap() {
  return &gMap;
}
