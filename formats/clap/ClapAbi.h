/*
 * Declares the C records through which a host and this library call each other: the exported
 * clap_plugin_entry leads to clap_plugin_factory, whose create_plugin answers a clap_plugin, and
 * each side's get_extension maps an identifier string to one of the function tables declared here.
 * Events reach process as records that start with clap_event_header and are told apart by its
 * type. The static_asserts at the end pin sizes and offsets, so a change to any field order shows
 * up at compile time.
 */
#pragma once
// Records, identifiers and constants of the CLAP 1.2 binary interface, written from its published
// layout facts. Plain C records of data and function pointers with natural alignment, the same on
// x86_64 Linux and Win64. Only the pieces this product speaks are declared.
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Every function-pointer type below carries this macro, so all callbacks use the plain C calling
// convention of the platform.
#define ZELK_CLAP_CALL __cdecl
#else
#define ZELK_CLAP_CALL
#endif

extern "C" {

using clap_id = uint32_t;
// The all-ones id, kept apart from every real id to mean no id.
constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// These two sizes set the fixed char arrays in the port and parameter records, and so their byte
// sizes.
constexpr uint32_t CLAP_NAME_SIZE = 256;
constexpr uint32_t CLAP_PATH_SIZE = 1024;

struct clap_version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
};
// The version we write; a host is usable when its major version is at least 1.
constexpr clap_version CLAP_VERSION = {1, 2, 0};
// Only the major number is checked: {1, 0, 0} and {2, 5, 1} pass, {0, 9, 9} fails.
constexpr bool clap_version_is_compatible(const clap_version& v) {
  return v.major >= 1;
}

// Example layout: clap_version's 12 bytes pad to 16 for the pointers, and nine pointers of 8
// follow, so features sits at 80 and the record ends at 88.
struct clap_plugin_descriptor {
  ::clap_version clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features;  // ends with a null pointer
};

// Offsets: version 0, padded to 16, then host_data 16, four strings 24 to 48, get_extension 56,
// then three more function pointers ending at 88.
struct clap_host {
  ::clap_version clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  // Answers a table pointer that the caller casts to the host record matching the identifier, such
  // as clap_host_params for CLAP_EXT_PARAMS, or null.
  const void*(ZELK_CLAP_CALL* get_extension)(const clap_host* host, const char* extension_id);
  void(ZELK_CLAP_CALL* request_restart)(const clap_host* host);
  void(ZELK_CLAP_CALL* request_process)(const clap_host* host);
  void(ZELK_CLAP_CALL* request_callback)(const clap_host* host);
};

// --- Events ---
constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
// Bits of clap_event_header::flags; they may be combined.
constexpr uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
constexpr uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

// Values of clap_event_header::type; each selects which record the header begins.
enum : uint16_t {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
  CLAP_EVENT_MIDI2 = 12,
};

// Starts every event record; 4 + 4 + 2 + 2 + 4 gives 16 bytes with no padding.
struct clap_event_header {
  uint32_t size;  // of the whole event record
  uint32_t time;  // frame inside the block
  uint16_t space_id;
  uint16_t type;
  uint32_t flags;
};

// Layout: header 16, note_id 20, three int16 fields ending at 26, padded to 32 for the double,
// which ends at 40.
struct clap_event_note {
  clap_event_header header;
  int32_t note_id;  // -1: none or any
  int16_t port_index;
  int16_t channel;  // 0..15, -1: any
  int16_t key;      // 0..127, -1: any
  double velocity;  // 0..1
};

// Layout: param_id at 16, padding to 24 for the pointer cookie, note_id 32, three int16 fields
// ending at 42, padding to 48 for value, 56 in all.
struct clap_event_param_value {
  clap_event_header header;
  clap_id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;  // plain value
};

// All its fields have 4-byte alignment, so 16 + 4 gives 20 with no tail padding.
struct clap_event_param_gesture {
  clap_event_header header;
  clap_id param_id;
};

// port_index ends at 18, data fills 18 to 21, and the header's 4-byte alignment pads the record to
// 24.
struct clap_event_midi {
  clap_event_header header;
  uint16_t port_index;
  uint8_t data[3];
};

// A reader asks size once and calls get for each index below it, branching on the header's type
// before casting to the full record.
struct clap_input_events {
  void* ctx;
  uint32_t(ZELK_CLAP_CALL* size)(const clap_input_events* list);
  const clap_event_header*(ZELK_CLAP_CALL* get)(const clap_input_events* list, uint32_t index);
};

struct clap_output_events {
  void* ctx;
  // Answers false when the event was not taken.
  bool(ZELK_CLAP_CALL* try_push)(const clap_output_events* list, const clap_event_header* event);
};

// --- Processing ---
struct clap_event_transport;

// Layout: two pointer tables, then two uint32 at 16 and 20, then the 64-bit mask at 24, 32 in all.
struct clap_audio_buffer {
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;
  uint64_t constant_mask;
};

// Layout: frames_count at 8 is padded to 16, five pointers follow at 16 to 48 with the two counts
// at 40 and 44, then in_events at 48 and out_events at 56, 64 in all.
struct clap_process {
  int64_t steady_time;
  uint32_t frames_count;
  const clap_event_transport* transport;
  const clap_audio_buffer* audio_inputs;
  clap_audio_buffer* audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const clap_input_events* in_events;
  const clap_output_events* out_events;
};

using clap_process_status = int32_t;
// Return values of clap_plugin::process.
enum : clap_process_status {
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};

// --- Plug-in, factory, entry ---
struct clap_plugin {
  // Each callback below receives this record as its first argument, so plugin_data is where an
  // instance can be found again; twelve pointers make 96 bytes.
  const clap_plugin_descriptor* desc;
  void* plugin_data;
  bool(ZELK_CLAP_CALL* init)(const clap_plugin* plugin);
  void(ZELK_CLAP_CALL* destroy)(const clap_plugin* plugin);
  bool(ZELK_CLAP_CALL* activate)(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                                 uint32_t max_frames_count);
  void(ZELK_CLAP_CALL* deactivate)(const clap_plugin* plugin);
  bool(ZELK_CLAP_CALL* start_processing)(const clap_plugin* plugin);
  void(ZELK_CLAP_CALL* stop_processing)(const clap_plugin* plugin);
  void(ZELK_CLAP_CALL* reset)(const clap_plugin* plugin);
  clap_process_status(ZELK_CLAP_CALL* process)(const clap_plugin* plugin, const clap_process* process);
  const void*(ZELK_CLAP_CALL* get_extension)(const clap_plugin* plugin, const char* id);
  void(ZELK_CLAP_CALL* on_main_thread)(const clap_plugin* plugin);
};

// Identifiers are compared by content with strcmp, not by pointer.
constexpr const char* CLAP_PLUGIN_FACTORY_ID = "clap.plugin-factory";

// Three function pointers, 24 bytes.
struct clap_plugin_factory {
  uint32_t(ZELK_CLAP_CALL* get_plugin_count)(const clap_plugin_factory* factory);
  const clap_plugin_descriptor*(ZELK_CLAP_CALL* get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                                       uint32_t index);
  const clap_plugin*(ZELK_CLAP_CALL* create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                                    const char* plugin_id);
};

// As in the descriptor, the 12-byte version pads to 16, so init sits at 16 and the three pointers
// end at 40.
struct clap_plugin_entry {
  ::clap_version clap_version;
  bool(ZELK_CLAP_CALL* init)(const char* plugin_path);
  void(ZELK_CLAP_CALL* deinit)();
  const void*(ZELK_CLAP_CALL* get_factory)(const char* factory_id);
};

// --- Extension identifiers ---
constexpr const char* CLAP_EXT_AUDIO_PORTS = "clap.audio-ports";
// Each identifier names one extension, whose table is one of the records below, such as
// clap_plugin_params on the plug-in side and clap_host_params on the host side for
// CLAP_EXT_PARAMS.
constexpr const char* CLAP_EXT_NOTE_PORTS = "clap.note-ports";
constexpr const char* CLAP_EXT_PARAMS = "clap.params";
constexpr const char* CLAP_EXT_STATE = "clap.state";
constexpr const char* CLAP_EXT_GUI = "clap.gui";
constexpr const char* CLAP_EXT_POSIX_FD_SUPPORT = "clap.posix-fd-support";
constexpr const char* CLAP_EXT_TIMER_SUPPORT = "clap.timer-support";
constexpr const char* CLAP_EXT_LATENCY = "clap.latency";
constexpr const char* CLAP_EXT_RENDER = "clap.render";
constexpr const char* CLAP_EXT_THREAD_CHECK = "clap.thread-check";
constexpr const char* CLAP_EXT_LOG = "clap.log";

// --- audio-ports ---
constexpr uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;
constexpr const char* CLAP_PORT_STEREO = "stereo";

// Layout: name fills 4 to 260, flags 260, channel_count 264, padding to 272 for port_type,
// in_place_pair at 280, padding to 288.
struct clap_audio_port_info {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type;
  clap_id in_place_pair;
};

struct clap_plugin_audio_ports {
  uint32_t(ZELK_CLAP_CALL* count)(const clap_plugin* plugin, bool is_input);
  bool(ZELK_CLAP_CALL* get)(const clap_plugin* plugin, uint32_t index, bool is_input,
                            clap_audio_port_info* info);
};

// --- note-ports ---
enum : uint32_t {
  CLAP_NOTE_DIALECT_CLAP = 1u << 0,
  CLAP_NOTE_DIALECT_MIDI = 1u << 1,
  CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
  CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

// Every field has 4-byte alignment, so name starts right after three uint32 at 12 and the record
// ends at 12 + 256 = 268.
struct clap_note_port_info {
  clap_id id;
  uint32_t supported_dialects;
  uint32_t preferred_dialect;
  char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports {
  uint32_t(ZELK_CLAP_CALL* count)(const clap_plugin* plugin, bool is_input);
  bool(ZELK_CLAP_CALL* get)(const clap_plugin* plugin, uint32_t index, bool is_input,
                            clap_note_port_info* info);
};

// --- params ---
enum : uint32_t {
  CLAP_PARAM_IS_STEPPED = 1u << 0,
  CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
  CLAP_PARAM_IS_ENUM = 1u << 16,
};
enum : uint32_t {
  // Bits for clap_host_params::rescan; they may be combined.
  CLAP_PARAM_RESCAN_VALUES = 1u << 0,
  CLAP_PARAM_RESCAN_TEXT = 1u << 1,
  CLAP_PARAM_RESCAN_INFO = 1u << 2,
  CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

// Layout: id 0, flags 4, cookie 8, name 16 to 272, module 272 to 1296, then three doubles, 1296 +
// 24 = 1320.
struct clap_param_info {
  clap_id id;
  uint32_t flags;
  void* cookie;
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];
  double min_value;
  double max_value;
  double default_value;
};

struct clap_plugin_params {
  uint32_t(ZELK_CLAP_CALL* count)(const clap_plugin* plugin);
  bool(ZELK_CLAP_CALL* get_info)(const clap_plugin* plugin, uint32_t param_index, clap_param_info* info);
  // Writes the plain value for param_id into out_value and answers whether it could.
  bool(ZELK_CLAP_CALL* get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
  // Writes text for the given value into out_buffer, which holds out_buffer_capacity bytes.
  bool(ZELK_CLAP_CALL* value_to_text)(const clap_plugin* plugin, clap_id param_id, double value,
                                      char* out_buffer, uint32_t out_buffer_capacity);
  bool(ZELK_CLAP_CALL* text_to_value)(const clap_plugin* plugin, clap_id param_id,
                                      const char* param_value_text, double* out_value);
  void(ZELK_CLAP_CALL* flush)(const clap_plugin* plugin, const clap_input_events* in,
                              const clap_output_events* out);
};

// Three function pointers, 24 bytes.
struct clap_host_params {
  void(ZELK_CLAP_CALL* rescan)(const clap_host* host, uint32_t flags);
  void(ZELK_CLAP_CALL* clear)(const clap_host* host, clap_id param_id, uint32_t flags);
  void(ZELK_CLAP_CALL* request_flush)(const clap_host* host);
};

// --- state ---
struct clap_istream {
  void* ctx;
  // The result is signed, so a count and a negative value fit the same type.
  int64_t(ZELK_CLAP_CALL* read)(const clap_istream* stream, void* buffer, uint64_t size);
};

struct clap_ostream {
  void* ctx;
  int64_t(ZELK_CLAP_CALL* write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};

struct clap_plugin_state {
  bool(ZELK_CLAP_CALL* save)(const clap_plugin* plugin, const clap_ostream* stream);
  bool(ZELK_CLAP_CALL* load)(const clap_plugin* plugin, const clap_istream* stream);
};

struct clap_host_state {
  void(ZELK_CLAP_CALL* mark_dirty)(const clap_host* host);
};

// --- gui ---
constexpr const char* CLAP_WINDOW_API_WIN32 = "win32";
constexpr const char* CLAP_WINDOW_API_X11 = "x11";

// api tells which union member holds the window: "win32" a handle, "x11" a window number. The
// union holds pointers, so it is 8 bytes on both platforms even where unsigned long is 4, and the
// record is 16.
struct clap_window {
  const char* api;
  union {
    void* cocoa;
    unsigned long x11;
    void* win32;
    void* ptr;
  };
};

// Three bools at 0 to 2 pad to 4 for the two uint32, 12 bytes in all.
struct clap_gui_resize_hints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
};

// Fifteen function pointers, 120 bytes; the host's gui table has five, 40 bytes.
struct clap_plugin_gui {
  bool(ZELK_CLAP_CALL* is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
  bool(ZELK_CLAP_CALL* get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
  bool(ZELK_CLAP_CALL* create)(const clap_plugin* plugin, const char* api, bool is_floating);
  void(ZELK_CLAP_CALL* destroy)(const clap_plugin* plugin);
  bool(ZELK_CLAP_CALL* set_scale)(const clap_plugin* plugin, double scale);
  bool(ZELK_CLAP_CALL* get_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
  bool(ZELK_CLAP_CALL* can_resize)(const clap_plugin* plugin);
  bool(ZELK_CLAP_CALL* get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
  bool(ZELK_CLAP_CALL* adjust_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
  bool(ZELK_CLAP_CALL* set_size)(const clap_plugin* plugin, uint32_t width, uint32_t height);
  bool(ZELK_CLAP_CALL* set_parent)(const clap_plugin* plugin, const clap_window* window);
  bool(ZELK_CLAP_CALL* set_transient)(const clap_plugin* plugin, const clap_window* window);
  void(ZELK_CLAP_CALL* suggest_title)(const clap_plugin* plugin, const char* title);
  bool(ZELK_CLAP_CALL* show)(const clap_plugin* plugin);
  bool(ZELK_CLAP_CALL* hide)(const clap_plugin* plugin);
};

struct clap_host_gui {
  void(ZELK_CLAP_CALL* resize_hints_changed)(const clap_host* host);
  bool(ZELK_CLAP_CALL* request_resize)(const clap_host* host, uint32_t width, uint32_t height);
  bool(ZELK_CLAP_CALL* request_show)(const clap_host* host);
  bool(ZELK_CLAP_CALL* request_hide)(const clap_host* host);
  void(ZELK_CLAP_CALL* closed)(const clap_host* host, bool was_destroyed);
};

// --- timer-support, posix-fd-support ---
struct clap_plugin_timer_support {
  void(ZELK_CLAP_CALL* on_timer)(const clap_plugin* plugin, clap_id timer_id);
};

struct clap_host_timer_support {
  // register_timer writes the new id into timer_id; that id comes back in
  // clap_plugin_timer_support::on_timer.
  bool(ZELK_CLAP_CALL* register_timer)(const clap_host* host, uint32_t period_ms, clap_id* timer_id);
  bool(ZELK_CLAP_CALL* unregister_timer)(const clap_host* host, clap_id timer_id);
};

// Bits of the flags passed to register_fd, modify_fd and on_fd; they may be combined.
enum : uint32_t {
  CLAP_POSIX_FD_READ = 1u << 0,
  CLAP_POSIX_FD_WRITE = 1u << 1,
  CLAP_POSIX_FD_ERROR = 1u << 2,
};

struct clap_plugin_posix_fd_support {
  void(ZELK_CLAP_CALL* on_fd)(const clap_plugin* plugin, int fd, uint32_t flags);
};

struct clap_host_posix_fd_support {
  bool(ZELK_CLAP_CALL* register_fd)(const clap_host* host, int fd, uint32_t flags);
  bool(ZELK_CLAP_CALL* modify_fd)(const clap_host* host, int fd, uint32_t flags);
  bool(ZELK_CLAP_CALL* unregister_fd)(const clap_host* host, int fd);
};

// --- latency, render, thread-check ---
struct clap_plugin_latency {
  uint32_t(ZELK_CLAP_CALL* get)(const clap_plugin* plugin);
};

enum : int32_t {
  CLAP_RENDER_REALTIME = 0,
  CLAP_RENDER_OFFLINE = 1,
};

struct clap_plugin_render {
  bool(ZELK_CLAP_CALL* has_hard_realtime_requirement)(const clap_plugin* plugin);
  // mode is one of the two values just above.
  bool(ZELK_CLAP_CALL* set)(const clap_plugin* plugin, int32_t mode);
};

struct clap_host_thread_check {
  bool(ZELK_CLAP_CALL* is_main_thread)(const clap_host* host);
  bool(ZELK_CLAP_CALL* is_audio_thread)(const clap_host* host);
};

}  // extern "C"

// The layouts every host expects (the same on x86_64 Linux and Win64).
static_assert(sizeof(clap_version) == 12);
// The numbers follow from the layouts traced at each record above: 8-byte pointers and doubles,
// 4-byte ints, and padding up to each field's alignment.
static_assert(sizeof(clap_plugin_entry) == 40 && offsetof(clap_plugin_entry, init) == 16);
static_assert(sizeof(clap_plugin_factory) == 24);
static_assert(sizeof(clap_plugin_descriptor) == 88 && offsetof(clap_plugin_descriptor, features) == 80);
static_assert(sizeof(clap_plugin) == 96 && offsetof(clap_plugin, on_main_thread) == 88);
static_assert(sizeof(clap_host) == 88 && offsetof(clap_host, get_extension) == 56);
static_assert(sizeof(clap_process) == 64 && offsetof(clap_process, in_events) == 48);
static_assert(sizeof(clap_audio_buffer) == 32 && offsetof(clap_audio_buffer, constant_mask) == 24);
static_assert(sizeof(clap_event_header) == 16);
static_assert(sizeof(clap_event_note) == 40 && offsetof(clap_event_note, velocity) == 32);
static_assert(sizeof(clap_event_param_value) == 56 && offsetof(clap_event_param_value, value) == 48);
static_assert(sizeof(clap_event_param_gesture) == 20);
static_assert(sizeof(clap_event_midi) == 24 && offsetof(clap_event_midi, data) == 18);
static_assert(sizeof(clap_input_events) == 24 && sizeof(clap_output_events) == 16);
static_assert(sizeof(clap_audio_port_info) == 288 && offsetof(clap_audio_port_info, port_type) == 272);
static_assert(sizeof(clap_note_port_info) == 268 && offsetof(clap_note_port_info, name) == 12);
static_assert(sizeof(clap_param_info) == 1320 && offsetof(clap_param_info, min_value) == 1296);
static_assert(sizeof(clap_plugin_params) == 48 && sizeof(clap_host_params) == 24);
static_assert(sizeof(clap_istream) == 16 && sizeof(clap_ostream) == 16);
static_assert(sizeof(clap_window) == 16);
static_assert(sizeof(clap_gui_resize_hints) == 12);
static_assert(sizeof(clap_plugin_gui) == 120 && sizeof(clap_host_gui) == 40);
static_assert(sizeof(clap_plugin_posix_fd_support) == 8 && sizeof(clap_host_posix_fd_support) == 24);
