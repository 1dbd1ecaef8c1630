/*
 * Joins the CLAP host interface to the instrument and its editor. The constructor fills the
 * plugin's function table with lambdas that find this object again through plugin_data, and
 * extension() hands out static tables that forward in the same way. process splits each block at
 * parameter events, so a value change takes effect at its frame. Editor edits wait in edits_ and
 * go to the host as output events, either from the next process call or from a flush the host is
 * asked to make. Work that must run on the main thread is gathered as bits in mainThreadWork_ and
 * run in onMainThread. The editor is kept alive by the host's timer or, on Linux, by descriptors
 * the host watches.
 */
#include "formats/clap/ZelkClap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/timerfd.h>
#include <unistd.h>
#endif

#include "editor/kit/CFrame.h"
#include "editor/kit/CRect.h"
#include "formats/clap/ClapParameters.h"
#include "formats/clap/ClapState.h"

namespace {
// CLAP reads this feature list up to the terminating null.
constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", nullptr};

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kCommandMask = 0xF0;
// A program change is accepted only when these low bits are 0, which is the first MIDI channel.
constexpr uint8_t kChannelMask = 0x0F;
constexpr int16_t kChannels = 16;
constexpr int16_t kKeys = 128;
constexpr double kVelocityTop = 127.0;
constexpr uint32_t kOutputChannels = 2;
// The editor's idle rate: about 30 a second, which every host allows.
constexpr uint32_t kIdlePeriodMs = 33;

#if defined(_WIN32)
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

// Every event built here carries its full struct size and the core event space, and any field the
// caller does not set is zero.
template <typename Event>
Event headerOnly(uint16_t type, uint32_t time, uint32_t flags) {
  Event event{};
  event.header = clap_event_header{sizeof(Event), time, CLAP_CORE_EVENT_SPACE_ID, type, flags};
  return event;
}

// A CLAP velocity (0..1) as a MIDI one. A CLAP note-on of velocity 0 still starts a note, so the
// softest one is 1.
uint8_t midiVelocity(double velocity) {
  // NaN or an infinite velocity gives the softest note rather than an undefined conversion.
  if (!std::isfinite(velocity)) return 1;
  // Example: 0.5 × 127 = 63.5 rounds to 64, and 0.0 is raised to 1.
  return static_cast<uint8_t>(std::clamp(std::lround(velocity * kVelocityTop), 1L, 127L));
}
}  // namespace

// The one descriptor every instance points to. The three empty strings are its URL fields.
const clap_plugin_descriptor ZelkClap::kDescriptor = {
    CLAP_VERSION, "fm.zelk.zelk-fm", "ZELK FM", "Kiv", "", "", "", "1.0.0", "YM2151 (OPM) FM synthesizer",
    kFeatures,
};

// This is only valid for plugins built by this class, because the constructor sets plugin_data to
// the instance.
ZelkClap& ZelkClap::self(const clap_plugin* plugin) {
  return *static_cast<ZelkClap*>(plugin->plugin_data);
}

// None of the lambdas captures anything, so each converts to the plain function pointer the C
// interface wants, and each reaches the instance through self().
ZelkClap::ZelkClap(const clap_host* host, std::filesystem::path bankFile)
    : host_(host), bankFile_(std::move(bankFile)) {
  plugin_.desc = &kDescriptor;
  plugin_.plugin_data = this;
  plugin_.init = [](const clap_plugin* p) { return self(p).init(); };
  // This frees the object that holds plugin_, so the host must not use the plugin pointer
  // afterwards.
  plugin_.destroy = [](const clap_plugin* p) { delete &self(p); };
  // The minimum and maximum block sizes are ignored.
  plugin_.activate = [](const clap_plugin* p, double rate, uint32_t, uint32_t) {
    return self(p).activate(rate);
  };
  plugin_.deactivate = [](const clap_plugin* p) { self(p).deactivate(); };
  plugin_.start_processing = [](const clap_plugin* p) {
    // queueEdit reads this flag to decide whether the next process call will deliver a queued edit
    // or a flush has to be requested.
    self(p).processing_.store(true, std::memory_order_release);
    return true;
  };
  plugin_.stop_processing = [](const clap_plugin* p) {
    self(p).processing_.store(false, std::memory_order_release);
  };
  plugin_.reset = [](const clap_plugin* p) { self(p).reset(); };
  plugin_.process = [](const clap_plugin* p, const clap_process* process) {
    return process != nullptr ? self(p).process(*process) : CLAP_PROCESS_ERROR;
  };
  plugin_.get_extension = [](const clap_plugin* p, const char* id) { return self(p).extension(id); };
  plugin_.on_main_thread = [](const clap_plugin* p) { self(p).onMainThread(); };
}

ZelkClap::~ZelkClap() {
  // The editor goes first, while everything it may still tell the host about exists.
  guiDestroy();
  instrument_.closeChipLink();
}

// Each host extension is fetched once and may be null; every later use checks both the table and
// the function it calls. The instrument gets its links to this object before the bank is loaded,
// so callbacks made during loading find it ready. This always returns true.
bool ZelkClap::init() {
  auto get = [this](const char* id) {
    return host_->get_extension != nullptr ? host_->get_extension(host_, id) : nullptr;
  };
  hostParams_ = static_cast<const clap_host_params*>(get(CLAP_EXT_PARAMS));
  hostState_ = static_cast<const clap_host_state*>(get(CLAP_EXT_STATE));
  threadCheck_ = static_cast<const clap_host_thread_check*>(get(CLAP_EXT_THREAD_CHECK));
  hostTimer_ = static_cast<const clap_host_timer_support*>(get(CLAP_EXT_TIMER_SUPPORT));
  hostFd_ = static_cast<const clap_host_posix_fd_support*>(get(CLAP_EXT_POSIX_FD_SUPPORT));
  hostGui_ = static_cast<const clap_host_gui*>(get(CLAP_EXT_GUI));
  instrument_.setEditorLink(this);
  instrument_.setHostLink(this);
  instrument_.loadDefaultBank(bankFile_);
  instrument_.openChipLink();
  return true;
}

bool ZelkClap::activate(double rate) {
  // A NaN or infinite rate is refused before the narrowing cast to float.
  return std::isfinite(rate) && instrument_.setSampleRate(static_cast<float>(rate));
}

void ZelkClap::deactivate() {
  instrument_.suspend();
}

void ZelkClap::reset() {
  // The panic is only requested here. The empty beginCall/endCall pair after it is the same
  // bracket that process puts around its work.
  instrument_.requestPanic();
  instrument_.beginCall();
  instrument_.endCall();
}

// With no thread-check extension this answers false, so queueEdit may then request a flush.
bool ZelkClap::onAudioThread() const {
  return threadCheck_ != nullptr && threadCheck_->is_audio_thread != nullptr &&
         threadCheck_->is_audio_thread(host_);
}

bool ZelkClap::isMainThread() const {
  // Without the host's word the caller's own rule stands: the editor runs on the main thread.
  return threadCheck_ == nullptr || threadCheck_->is_main_thread == nullptr ||
         threadCheck_->is_main_thread(host_);
}

void ZelkClap::requestMainThread(uint32_t what) {
  // Bits are OR-ed in, so several requests made before the host's callback run together once.
  mainThreadWork_.fetch_or(what, std::memory_order_acq_rel);
  if (host_->request_callback != nullptr) host_->request_callback(host_);
}

void ZelkClap::onMainThread() {
  // The exchange empties the bits in one step, so work requested while this runs sets them again
  // and is not lost.
  const uint32_t work = mainThreadWork_.exchange(0, std::memory_order_acq_rel);
  if ((work & kRescanValues) != 0 && hostParams_ != nullptr && hostParams_->rescan != nullptr) {
    hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
  }
  if ((work & kMarkDirty) != 0 && hostState_ != nullptr && hostState_->mark_dirty != nullptr) {
    hostState_->mark_dirty(host_);
  }
}

clap_process_status ZelkClap::process(const clap_process& process) {
  instrument_.beginCall();
  // out_ is valid only during this call. setLearnedParameter uses it to send controller-driven
  // values while events are being handled.
  out_ = process.out_events;
  pushEdits(process.out_events);

  // The frame count is capped at INT32_MAX. For an empty block last stays 0, so every event time
  // is clamped to 0.
  const auto frames = static_cast<int32_t>(std::min<uint32_t>(process.frames_count, INT32_MAX));
  const int32_t last = std::max(frames - 1, 0);
  float* left = nullptr;
  float* right = nullptr;
  // If there is no stereo float output, left stays null and the instrument renders with null
  // buffers, so its time still advances.
  if (process.audio_outputs_count > 0 && process.audio_outputs != nullptr) {
    const clap_audio_buffer& out = process.audio_outputs[0];
    if (out.data32 != nullptr && out.channel_count >= kOutputChannels) {
      left = out.data32[0];
      right = out.data32[1];
    }
  }
  // Parameters only edit the bank, which the driver reads at key-ons and ticks: a value takes effect
  // at its frame because the block is rendered up to there first.
  int32_t rendered = 0;
  // Renders from `rendered` up to `frame` and moves `rendered` forward. Asking for a frame that is
  // already rendered does nothing.
  auto renderTo = [&](int32_t frame) {
    if (frame <= rendered) return;
    if (left != nullptr) {
      instrument_.render(left + rendered, right + rendered, frame - rendered);
    } else {
      instrument_.render(nullptr, nullptr, frame - rendered);
    }
    rendered = frame;
  };
  bool parametersChanged = false;
  const clap_input_events* in = process.in_events;
  // With no event list, or one that has no size function, there are no events to handle.
  const uint32_t count = in != nullptr && in->size != nullptr ? in->size(in) : 0;
  int32_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const clap_event_header* header = in->get(in, i);
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    // A faulty host's time beyond the block is taken at the block's last frame, one before an earlier
    // event's at that event's frame: the frames the instrument, the recording and the real chip get
    // never go back, so never before what is rendered already (rendering stops at event frames).
    const auto time = static_cast<int32_t>(std::clamp<int64_t>(header->time, previous, last));
    previous = time;
    eventTime_ = static_cast<uint32_t>(time);
    switch (header->type) {
      case CLAP_EVENT_NOTE_ON:
      case CLAP_EVENT_NOTE_OFF:
      case CLAP_EVENT_NOTE_CHOKE:
        if (header->size >= sizeof(clap_event_note)) {
          // Notes and MIDI do not render up to their time. They get their frame counted from
          // `rendered`, the start of the next piece to be rendered.
          handleNote(*reinterpret_cast<const clap_event_note*>(header), time - rendered,
                     header->type == CLAP_EVENT_NOTE_ON);
        }
        break;
      case CLAP_EVENT_MIDI:
        if (header->size >= sizeof(clap_event_midi)) {
          handleMidi(*reinterpret_cast<const clap_event_midi*>(header), time - rendered);
        }
        break;
      case CLAP_EVENT_PARAM_VALUE:
        if (header->size >= sizeof(clap_event_param_value)) {
          // Audio is rendered up to this event first, so the new value only affects frames from
          // its own time on.
          renderTo(time);
          parametersChanged |= applyParameter(*reinterpret_cast<const clap_event_param_value*>(header));
        }
        break;
      default:
        break;
    }
  }
  // The rest of the block after the last parameter event is rendered here.
  renderTo(frames);
  // Every output channel is written every block, also when the buffers were no stereo pair.
  if (process.audio_outputs_count > 0 && process.audio_outputs != nullptr && left == nullptr) {
    const clap_audio_buffer& out = process.audio_outputs[0];
    if (out.data32 != nullptr) {
      for (uint32_t c = 0; c < out.channel_count; ++c) {
        if (out.data32[c] != nullptr) std::fill_n(out.data32[c], frames, 0.0f);
      }
    }
  }
  // The editor is refreshed at most once per block, however many values changed.
  if (parametersChanged) editor_.refreshControls();
  // Cleared so that a learned controller outside process pushes no event into a list the host no
  // longer owns.
  out_ = nullptr;
  // Only now, after the last piece and the events between the pieces, the call gives up its chip link.
  instrument_.endCall();
  return CLAP_PROCESS_CONTINUE;
}

// A note-on becomes one MIDI note-on. A note-off or choke becomes MIDI note-offs with velocity 0,
// and a -1 channel or key spreads it over the whole range.
void ZelkClap::handleNote(const clap_event_note& note, int32_t frame, bool on) {
  if (on) {
    // A note-on names its channel and key.
    if (note.channel < 0 || note.channel >= kChannels || note.key < 0 || note.key >= kKeys) return;
    instrument_.handleMidi(MidiMessage{frame, static_cast<uint8_t>(kNoteOn | note.channel),
                                       static_cast<uint8_t>(note.key), midiVelocity(note.velocity)});
    return;
  }
  // -1 addresses every channel or every key.
  const int16_t firstChannel = note.channel < 0 ? int16_t{0} : note.channel;
  const int16_t lastChannel = note.channel < 0 ? int16_t{kChannels - 1} : note.channel;
  const int16_t firstKey = note.key < 0 ? int16_t{0} : note.key;
  const int16_t lastKey = note.key < 0 ? int16_t{kKeys - 1} : note.key;
  // A negative value was already widened to the full range, so only values above the range are
  // refused here.
  if (lastChannel >= kChannels || lastKey >= kKeys) return;
  for (int16_t c = firstChannel; c <= lastChannel; ++c) {
    for (int16_t k = firstKey; k <= lastKey; ++k) {
      instrument_.handleMidi(
          MidiMessage{frame, static_cast<uint8_t>(kNoteOff | c), static_cast<uint8_t>(k), 0});
    }
  }
}

void ZelkClap::handleMidi(const clap_event_midi& midi, int32_t frame) {
  // Every MIDI message goes to the instrument, including a program change, before the check below.
  const MidiMessage message{frame, midi.data[0], midi.data[1], midi.data[2]};
  instrument_.handleMidi(message);
  // Hosts select CLAP programs by program change: on the first MIDI channel it also chooses the program
  // the parameters and the editor show, and the host reads their values again.
  if ((message.status & kCommandMask) == kProgramChange && (message.status & kChannelMask) == 0) {
    // data1 is masked to 7 bits. The rescan is deferred because process does not run on the main
    // thread.
    instrument_.followProgram(message.data1 & 0x7F);
    requestMainThread(kRescanValues);
  }
}

// Returns false for an unknown id or a NaN value, so that event causes no editor refresh. The id
// is the parameter table index given to setToneByte.
bool ZelkClap::applyParameter(const clap_event_param_value& event) {
  uint8_t toneByte = 0;
  if (!ClapParameters::toneByteOf(event.param_id, event.value, toneByte)) return false;
  instrument_.setToneByte(static_cast<int32_t>(event.param_id), toneByte);
  return true;
}

// Outside process, only parameter values are applied, and with no rendering; other events are
// skipped. Queued editor edits are then passed to the host's output list.
void ZelkClap::flush(const clap_input_events* in, const clap_output_events* out) {
  bool changed = false;
  const uint32_t count = in != nullptr && in->size != nullptr ? in->size(in) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const clap_event_header* header = in->get(in, i);
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof(clap_event_param_value)) {
      changed |= applyParameter(*reinterpret_cast<const clap_event_param_value*>(header));
    }
  }
  pushEdits(out);
  if (changed) editor_.refreshControls();
}

// Each edit is peeked and popped only after the host accepts it, so edits keep their order and a
// refused edit waits for the next call. Every event is sent at time 0 and marked live.
void ZelkClap::pushEdits(const clap_output_events* out) {
  if (out == nullptr || out->try_push == nullptr) return;
  ClapEditQueue::Edit edit{};
  while (edits_.peek(edit)) {
    bool pushed = false;
    switch (edit.kind) {
      case ClapEditQueue::Kind::kBegin:
      case ClapEditQueue::Kind::kEnd: {
        auto event = headerOnly<clap_event_param_gesture>(edit.kind == ClapEditQueue::Kind::kBegin
                                                              ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                              : CLAP_EVENT_PARAM_GESTURE_END,
                                                          0, CLAP_EVENT_IS_LIVE);
        event.param_id = edit.param;
        pushed = out->try_push(out, &event.header);
        break;
      }
      case ClapEditQueue::Kind::kValue: {
        auto event = headerOnly<clap_event_param_value>(CLAP_EVENT_PARAM_VALUE, 0, CLAP_EVENT_IS_LIVE);
        event.param_id = edit.param;
        // -1 in each of these fields makes the value apply to the parameter as a whole, not to one
        // note, port, channel or key.
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = edit.value;
        pushed = out->try_push(out, &event.header);
        break;
      }
    }
    // A host that cannot take it now gets it at the next call.
    if (!pushed) return;
    edits_.pop(edit);
  }
}

// Returns true on platforms other than Linux. On Linux the host must offer the complete timer pair
// or the complete descriptor pair.
bool ZelkClap::canIdle() const {
#if defined(__linux__)
  // Linux gives a plug-in no event loop of its own: an editor nothing idles would never repaint.
  const bool timer = hostTimer_ != nullptr && hostTimer_->register_timer != nullptr &&
                     hostTimer_->unregister_timer != nullptr;
  const bool fds = hostFd_ != nullptr && hostFd_->register_fd != nullptr && hostFd_->unregister_fd != nullptr;
  return timer || fds;
#else
  return true;
#endif
}

// Only embedded windows of the platform's one window API are taken, and only once per instance.
// The window itself opens later, in guiSetParent.
bool ZelkClap::guiCreate(const char* api, bool floating) {
  if (floating || api == nullptr || std::strcmp(api, kWindowApi) != 0 || guiCreated_ || !canIdle())
    return false;
  guiCreated_ = true;
  return true;
}

void ZelkClap::guiDestroy() {
  // Idle sources are unregistered before the editor closes, so no timer or descriptor can reach a
  // closed editor.
  guiHide();
  editor_.close();
  guiCreated_ = false;
}

bool ZelkClap::guiSetParent(const clap_window* window) {
  // Refused before create, with no window, or when the editor is already open in a window.
  if (!guiCreated_ || window == nullptr || editor_.isOpen()) return false;
#if defined(_WIN32)
  void* parent = window->win32;
#else
  // An X11 window id travels as the parent pointer, as the kit takes it.
  void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window->x11));
#endif
  // Showing right after opening starts the idling the editor needs in order to paint.
  if (parent == nullptr || !editor_.open(parent)) return false;
  return guiShow();
}

bool ZelkClap::guiShow() {
  if (!editor_.isOpen()) return false;
  // The editor reads its window's input and repaints only at its idle, which the host's timer drives,
  // or without one the host's wait on descriptors.
  if (idleTimer_ != CLAP_INVALID_ID || windowFd_ != -1 || tickFd_ != -1) return true;
  if (hostTimer_ != nullptr && hostTimer_->register_timer != nullptr &&
      hostTimer_->register_timer(host_, kIdlePeriodMs, &idleTimer_)) {
    return true;
  }
  // Reset in case the failed registration wrote an id anyway, so guiHide never unregisters a timer
  // the host did not grant.
  idleTimer_ = CLAP_INVALID_ID;
  watchDescriptors();
  return true;
}

// The Linux fallback when the host gives no timer: one descriptor for the window's input and one
// periodic timer descriptor.
void ZelkClap::watchDescriptors() {
#if defined(__linux__)
  if (hostFd_ == nullptr || hostFd_->register_fd == nullptr) return;
  // The window's input at once; the tick for what changes without input (the host's values, a
  // learned controller, the recorder's state).
  const CFrame* frame = editor_.getFrame();
  const int source = frame != nullptr && frame->hasWindow() ? frame->getWindow()->eventSource() : -1;
  // windowFd_ is set only when the host accepts the descriptor, so guiHide unregisters only what
  // was registered.
  if (source != -1 && hostFd_->register_fd(host_, source, CLAP_POSIX_FD_READ)) windowFd_ = source;
  // The descriptor is non-blocking, so the read in onFd cannot block.
  tickFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (tickFd_ == -1) return;
  constexpr long kNanosecondsPerMs = 1000000;
  // 33 ms is 33,000,000 ns. The first expiry and the interval are both set to this period, so
  // ticks come every 33 ms.
  const timespec period{0, static_cast<long>(kIdlePeriodMs) * kNanosecondsPerMs};
  const itimerspec ticks{period, period};
  // If arming or registering fails, the timer descriptor is closed and cleared, while a registered
  // window descriptor stays in place.
  if (timerfd_settime(tickFd_, 0, &ticks, nullptr) != 0 ||
      !hostFd_->register_fd(host_, tickFd_, CLAP_POSIX_FD_READ)) {
    close(tickFd_);
    tickFd_ = -1;
  }
#endif
}

bool ZelkClap::guiHide() {
  if (idleTimer_ != CLAP_INVALID_ID && hostTimer_ != nullptr && hostTimer_->unregister_timer != nullptr) {
    hostTimer_->unregister_timer(host_, idleTimer_);
  }
  // The ids are reset unconditionally, so a second hide does nothing and a later show registers
  // afresh.
  idleTimer_ = CLAP_INVALID_ID;
#if defined(__linux__)
  const bool canUnregister = hostFd_ != nullptr && hostFd_->unregister_fd != nullptr;
  if (windowFd_ != -1 && canUnregister) hostFd_->unregister_fd(host_, windowFd_);
  windowFd_ = -1;
  if (tickFd_ != -1) {
    if (canUnregister) hostFd_->unregister_fd(host_, tickFd_);
    close(tickFd_);
    tickFd_ = -1;
  }
#endif
  // This always returns true, even when nothing was registered.
  return true;
}

void ZelkClap::onTimer(clap_id timer) {
  // Timer ids other than the editor's are ignored.
  if (timer == idleTimer_ && editor_.isOpen()) editor_.idle();
}

void ZelkClap::onFd(int fd) {
  // Descriptors other than the two registered here are ignored.
  if (fd < 0 || (fd != windowFd_ && fd != tickFd_)) return;
#if defined(__linux__)
  // The host waits level-triggered: the tick's count is read, or it would call again at once.
  if (fd == tickFd_) {
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t got = read(tickFd_, &expirations, sizeof expirations);
  }
#endif
  if (editor_.isOpen()) editor_.idle();
}

bool ZelkClap::guiSize(uint32_t& width, uint32_t& height) {
  if (!guiCreated_) return false;
  // The size comes from the editor at its current scale, which is also the only size the host's
  // set_size accepts.
  const CPoint size = editor_.windowSize();
  width = static_cast<uint32_t>(size.x);
  height = static_cast<uint32_t>(size.y);
  return true;
}

void ZelkClap::requestWindowSize(int32_t width, int32_t height) {
  if (hostGui_ != nullptr && hostGui_->request_resize != nullptr) {
    hostGui_->request_resize(host_, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
}

bool ZelkClap::parameterValue(clap_id id, double& value) const {
  if (id >= ClapParameters::kCount) return false;
  // The id is checked first because getToneByte takes a table index with no bound of its own.
  value = ClapParameters::plainValue(id, instrument_.getToneByte(static_cast<int32_t>(id)));
  return true;
}

bool ZelkClap::saveState(const clap_ostream* stream) {
  const int32_t program = instrument_.program();
  // The bank span is copied into the composed bytes before writing, so the stream sees one
  // contiguous buffer.
  const std::span<const uint8_t> bank = instrument_.getChunk(false);
  const std::vector<uint8_t> bytes = ClapState::compose(program, bank);
  return ClapState::writeAll(stream, bytes);
}

bool ZelkClap::loadState(const clap_istream* stream) {
  std::vector<uint8_t> bytes;
  ClapState::Contents contents{};
  if (!ClapState::readAll(stream, bytes) || !ClapState::parse(bytes, contents)) return false;
  // The bank is applied before the program, and the program is set only once the chunk has been
  // accepted.
  if (!instrument_.setChunk(contents.bank.data(), contents.bank.size(), false)) return false;
  instrument_.setProgram(contents.program);
  // The rescan is called directly here, not through requestMainThread.
  if (hostParams_ != nullptr && hostParams_->rescan != nullptr) {
    hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
  }
  return true;
}

void ZelkClap::refreshControls() {
  editor_.refreshControls();
}

// The instrument always takes the value. A host event is sent only during process, when out_ is
// set, at eventTime_, the frame of the event being handled.
void ZelkClap::setLearnedParameter(int32_t index, float value) {
  instrument_.setParameter(index, value);
  double plain = 0.0;
  if (out_ == nullptr || out_->try_push == nullptr || !parameterValue(static_cast<clap_id>(index), plain))
    return;
  // A controller moved it: the host shows the value but records the controller, not this.
  auto event = headerOnly<clap_event_param_value>(CLAP_EVENT_PARAM_VALUE, eventTime_, CLAP_EVENT_DONT_RECORD);
  event.param_id = static_cast<clap_id>(index);
  event.note_id = -1;
  event.port_index = -1;
  event.channel = -1;
  event.key = -1;
  event.value = plain;
  out_->try_push(out_, &event.header);
}

void ZelkClap::queueEdit(ClapEditQueue::Kind kind, int32_t index) {
  double plain = 0.0;
  if (!parameterValue(static_cast<clap_id>(index), plain)) return;
  // The value recorded is the field's plain value as it is when queued, after the editor has
  // written it.
  edits_.push({kind, static_cast<clap_id>(index), plain});
  // While processing, the next block takes it; else the host calls flush. Never from the audio thread.
  if (!processing_.load(std::memory_order_acquire) && !onAudioThread() && hostParams_ != nullptr &&
      hostParams_->request_flush != nullptr) {
    hostParams_->request_flush(host_);
  }
}

void ZelkClap::beginEdit(int32_t index) {
  queueEdit(ClapEditQueue::Kind::kBegin, index);
}

void ZelkClap::performEdit(int32_t index, float /*normalised*/) {
  // The editor has written the field: its plain value is what the host hears.
  queueEdit(ClapEditQueue::Kind::kValue, index);
}

void ZelkClap::endEdit(int32_t index) {
  queueEdit(ClapEditQueue::Kind::kEnd, index);
}

void ZelkClap::stateChanged() {
  // An imported bank changes the values too: the host reads them again and saves the project anew.
  if (isMainThread()) {
    mainThreadWork_.fetch_or(kRescanValues | kMarkDirty, std::memory_order_acq_rel);
    onMainThread();
    return;
  }
  requestMainThread(kRescanValues | kMarkDirty);
}

const void* ZelkClap::extension(const char* id) const {
  // These tables are static and shared by every instance; each entry finds its own instance
  // through self(p) where it needs one.
  static const clap_plugin_audio_ports audioPorts = {
      [](const clap_plugin*, bool isInput) -> uint32_t { return isInput ? 0 : 1; },
      [](const clap_plugin*, uint32_t index, bool isInput, clap_audio_port_info* info) {
        if (isInput || index != 0 || info == nullptr) return false;
        *info = clap_audio_port_info{};
        info->id = 0;
        std::snprintf(info->name, sizeof info->name, "%s", "ZELK out");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = kOutputChannels;
        info->port_type = CLAP_PORT_STEREO;
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
      },
  };
  // One note input and no note outputs.
  static const clap_plugin_note_ports notePorts = {
      [](const clap_plugin*, bool isInput) -> uint32_t { return isInput ? 1 : 0; },
      [](const clap_plugin*, uint32_t index, bool isInput, clap_note_port_info* info) {
        if (!isInput || index != 0 || info == nullptr) return false;
        *info = clap_note_port_info{};
        info->id = 0;
        // Controllers, bends, program changes and NRPNs exist only as MIDI.
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        std::snprintf(info->name, sizeof info->name, "%s", "ZELK in");
        return true;
      },
  };
  static const clap_plugin_params params = {
      [](const clap_plugin*) { return ClapParameters::kCount; },
      [](const clap_plugin*, uint32_t index, clap_param_info* info) {
        return info != nullptr && ClapParameters::info(index, *info);
      },
      [](const clap_plugin* p, clap_id param, double* value) {
        return value != nullptr && self(p).parameterValue(param, *value);
      },
      [](const clap_plugin*, clap_id param, double value, char* text, uint32_t capacity) {
        return ClapParameters::valueToText(param, value, text, capacity);
      },
      [](const clap_plugin*, clap_id param, const char* text, double* value) {
        return value != nullptr && ClapParameters::textToValue(param, text, *value);
      },
      [](const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
        self(p).flush(in, out);
      },
  };
  static const clap_plugin_state state = {
      [](const clap_plugin* p, const clap_ostream* stream) { return self(p).saveState(stream); },
      [](const clap_plugin* p, const clap_istream* stream) { return self(p).loadState(stream); },
  };
  static const clap_plugin_latency latency = {[](const clap_plugin*) -> uint32_t { return 0; }};
  static const clap_plugin_render render = {
      [](const clap_plugin*) { return false; },
      [](const clap_plugin*, int32_t mode) {
        return mode == CLAP_RENDER_REALTIME || mode == CLAP_RENDER_OFFLINE;
      },
  };
  static const clap_plugin_gui gui = {
      [](const clap_plugin* p, const char* api, bool floating) {
        // The same checks as guiCreate, except the one-window-per-instance check.
        return !floating && api != nullptr && std::strcmp(api, kWindowApi) == 0 && self(p).canIdle();
      },
      [](const clap_plugin*, const char** api, bool* floating) {
        if (api == nullptr || floating == nullptr) return false;
        *api = kWindowApi;
        *floating = false;
        return true;
      },
      [](const clap_plugin* p, const char* api, bool floating) { return self(p).guiCreate(api, floating); },
      [](const clap_plugin* p) { self(p).guiDestroy(); },
      [](const clap_plugin* p, double scale) {
        // A scale that is not finite or not positive is refused before it reaches the editor.
        if (!std::isfinite(scale) || scale <= 0.0) return false;
        self(p).editor_.setScale(scale);
        return true;
      },
      [](const clap_plugin* p, uint32_t* width, uint32_t* height) {
        return width != nullptr && height != nullptr && self(p).guiSize(*width, *height);
      },
      // The user picks the zoom on the panel; the host does not drag the size.
      [](const clap_plugin*) { return false; },
      [](const clap_plugin*, clap_gui_resize_hints*) { return false; },
      [](const clap_plugin*, uint32_t*, uint32_t*) { return false; },
      [](const clap_plugin* p, uint32_t width, uint32_t height) {
        uint32_t w = 0, h = 0;
        return self(p).guiSize(w, h) && width == w && height == h;
      },
      [](const clap_plugin* p, const clap_window* window) { return self(p).guiSetParent(window); },
      [](const clap_plugin*, const clap_window*) { return false; },
      [](const clap_plugin*, const char*) {},
      [](const clap_plugin* p) { return self(p).guiShow(); },
      [](const clap_plugin* p) { return self(p).guiHide(); },
  };
  static const clap_plugin_timer_support timer = {
      [](const clap_plugin* p, clap_id t) { self(p).onTimer(t); }};
  static const clap_plugin_posix_fd_support fdSupport = {
      [](const clap_plugin* p, int fd, uint32_t) { self(p).onFd(fd); }};
  // A null id gets no extension, rather than being passed to strcmp.
  if (id == nullptr) return nullptr;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &audioPorts;
  if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &notePorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latency;
  if (std::strcmp(id, CLAP_EXT_RENDER) == 0) return &render;
  if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &gui;
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timer;
  if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &fdSupport;
  return nullptr;
}
