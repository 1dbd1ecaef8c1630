/*
 * Loads a built CLAP plug-in, drives it the way a host does, and records every request the plug-in
 * makes back to the host. Event helpers copy CLAP records into fixed 64-byte Events, and inputList
 * and outputList wrap vectors as the CLAP event lists passed to process and flush. The
 * host-extension tables are shared statics that find their ClapHost through host_data. The
 * thread-local audioCallOf, set by an AudioCall for the length of each audio-thread call, is what
 * the plug-in's thread check and flush counting read. The constructor stops early at any failure
 * and leaves plugin_ null, so callers must check plugin() before using the other methods.
 */
#include "tests/host/ClapHost.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#if !defined(_WIN32)
#include <poll.h>
#endif

#include "tests/host/PluginLibrary.h"

namespace {
template <typename Record>
ClapHost::Event eventOf(const Record& record) {
  // Every record is copied with its header first, and header() reads the Event's bytes back as
  // that header.
  static_assert(sizeof(Record) <= sizeof(ClapHost::Event::bytes));
  ClapHost::Event e;
  std::memcpy(e.bytes.data(), &record, sizeof record);
  return e;
}

clap_event_header headerOf(uint32_t size, uint32_t time, uint16_t type) {
  // Flags are 0, so no event is marked live or as not to be recorded.
  return clap_event_header{size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

clap_input_events inputList(const std::vector<ClapHost::Event>& events) {
  // The list keeps only a pointer to `events`, so the vector must outlive the process or flush
  // call that reads it.
  return clap_input_events{
      const_cast<std::vector<ClapHost::Event>*>(&events),
      [](const clap_input_events* l) {
        return static_cast<uint32_t>(static_cast<const std::vector<ClapHost::Event>*>(l->ctx)->size());
      },
      [](const clap_input_events* l, uint32_t i) -> const clap_event_header* {
        const auto* list = static_cast<const std::vector<ClapHost::Event>*>(l->ctx);
        // An index past the end gives nullptr rather than reading outside the vector.
        return i < list->size() ? (*list)[i].header() : nullptr;
      },
  };
}

clap_output_events outputList(std::vector<ClapHost::OutEvent>& pushed) {
  return clap_output_events{
      &pushed,
      [](const clap_output_events* l, const clap_event_header* h) {
        // Events that are neither values nor gestures keep only their type, time and flags, with
        // param set to CLAP_INVALID_ID and value set to 0.
        ClapHost::OutEvent e{h->type, h->time, h->flags, CLAP_INVALID_ID, 0.0};
        if (h->type == CLAP_EVENT_PARAM_VALUE) {
          const auto* v = reinterpret_cast<const clap_event_param_value*>(h);
          // A size that differs from the record type means the plug-in filled the header wrongly,
          // so the test fails with an exception instead of reading a bad layout.
          if (h->size != sizeof *v) throw std::logic_error("wrong size of a value event");
          e.param = v->param_id;
          e.value = v->value;
        } else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) {
          const auto* g = reinterpret_cast<const clap_event_param_gesture*>(h);
          if (h->size != sizeof *g) throw std::logic_error("wrong size of a gesture event");
          e.param = g->param_id;
        }
        static_cast<std::vector<ClapHost::OutEvent>*>(l->ctx)->push_back(e);
        // Every push is accepted, so the plug-in never sees its output list as full.
        return true;
      },
  };
}

// The host whose audio-thread call the calling thread is in, if any: the plug-in's thread check
// answers for the thread that asks, also while another thread processes.
thread_local const ClapHost* audioCallOf = nullptr;

// Sets audioCallOf for the current thread for as long as the object lives. The destructor resets
// it to null and does not restore an earlier host.
class AudioCall {
 public:
  explicit AudioCall(const ClapHost* host) { audioCallOf = host; }
  ~AudioCall() { audioCallOf = nullptr; }
  AudioCall(const AudioCall&) = delete;
  AudioCall& operator=(const AudioCall&) = delete;
};

// Streams over a byte vector that move at most `step` bytes per call.
struct Cursor {
  std::vector<uint8_t>* bytes;
  size_t at;
  size_t step;
};
}  // namespace

ClapHost::Event ClapHost::noteOn(uint32_t time, int16_t channel, int16_t key, double velocity) {
  // A note id of -1 and port 0 identify the note only by its channel and key.
  clap_event_note n{headerOf(sizeof n, time, CLAP_EVENT_NOTE_ON), -1, 0, channel, key, velocity};
  return eventOf(n);
}

ClapHost::Event ClapHost::noteOff(uint32_t time, int16_t channel, int16_t key) {
  clap_event_note n{headerOf(sizeof n, time, CLAP_EVENT_NOTE_OFF), -1, 0, channel, key, 0.0};
  return eventOf(n);
}

ClapHost::Event ClapHost::midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
  clap_event_midi m{headerOf(sizeof m, time, CLAP_EVENT_MIDI), 0, {status, data1, data2}};
  return eventOf(m);
}

ClapHost::Event ClapHost::paramValue(uint32_t time, clap_id param, double value) {
  clap_event_param_value v{
      headerOf(sizeof v, time, CLAP_EVENT_PARAM_VALUE), param, nullptr, -1, -1, -1, -1, value};
  return eventOf(v);
}

ClapHost& ClapHost::self(const clap_host* host) {
  return *static_cast<ClapHost*>(host->host_data);
}

const void* ZELK_CLAP_CALL ClapHost::hostExtension(const clap_host* caller, const char* id) {
  // The tables are function-local statics shared by every ClapHost, so each callback reaches its
  // own host through self(h).
  static const clap_host_params params = {
      [](const clap_host* h, uint32_t flags) {
        // Only a rescan that includes CLAP_PARAM_RESCAN_VALUES is counted, so rescans of info or
        // text alone leave valueRescans unchanged.
        if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0) ++self(h).valueRescans;
      },
      [](const clap_host*, clap_id, uint32_t) {},
      [](const clap_host* h) {
        ++self(h).flushRequests;
        // A flush request made inside this host's AudioCall is also counted separately, which lets
        // tests tell requests made from the audio thread apart from the rest.
        if (audioCallOf == &self(h)) ++self(h).flushRequestsFromAudio;
      },
  };
  static const clap_host_state state = {[](const clap_host* h) { ++self(h).dirtyMarks; }};
  static const clap_host_thread_check threadCheck = {
      [](const clap_host* h) { return std::this_thread::get_id() == self(h).mainThread_; },
      [](const clap_host* h) { return audioCallOf == &self(h); },
  };
  static const clap_host_timer_support timer = {
      [](const clap_host* h, uint32_t period, clap_id* timerId) {
        ClapHost& host = self(h);
        // Registration is refused off the main thread or with no place to store the id. Ids start
        // at 1 and only increase, so an id is never handed out twice.
        if (timerId == nullptr || std::this_thread::get_id() != host.mainThread_) return false;
        *timerId = host.nextTimer_++;
        host.timers.push_back({*timerId, period});
        return true;
      },
      [](const clap_host* h, clap_id timerId) {
        auto& timers = self(h).timers;
        const auto at =
            std::find_if(timers.begin(), timers.end(), [timerId](const Timer& t) { return t.id == timerId; });
        if (at == timers.end()) return false;
        timers.erase(at);
        return true;
      },
  };
  static const clap_host_posix_fd_support fdSupport = {
      [](const clap_host* h, int fd, uint32_t flags) {
        ClapHost& host = self(h);
        // A negative descriptor, a call from another thread, or a descriptor that is already
        // registered is refused, so each fd appears at most once in the list.
        if (fd < 0 || std::this_thread::get_id() != host.mainThread_) return false;
        for (const Descriptor& d : host.descriptors) {
          if (d.fd == fd) return false;
        }
        host.descriptors.push_back({fd, flags});
        return true;
      },
      [](const clap_host* h, int fd, uint32_t flags) {
        for (Descriptor& d : self(h).descriptors) {
          if (d.fd == fd) {
            d.flags = flags;
            return true;
          }
        }
        return false;
      },
      [](const clap_host* h, int fd) {
        auto& descriptors = self(h).descriptors;
        const auto at = std::find_if(descriptors.begin(), descriptors.end(),
                                     [fd](const Descriptor& d) { return d.fd == fd; });
        if (at == descriptors.end()) return false;
        descriptors.erase(at);
        return true;
      },
  };
  static const clap_host_gui gui = {
      [](const clap_host*) {},
      [](const clap_host* h, uint32_t width, uint32_t height) {
        // Each resize request is recorded and accepted, while requests to show or hide the window
        // are refused.
        self(h).resizeRequests.emplace_back(width, height);
        return true;
      },
      [](const clap_host*) { return false; },
      [](const clap_host*) { return false; },
      [](const clap_host*, bool) {},
  };
  if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &gui;
  // Timer and descriptor support are returned only when the Offers given at construction allow
  // them. That lets tests check how the plug-in behaves when a host lacks them.
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return self(caller).offers_.timer ? &timer : nullptr;
  if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
    return self(caller).offers_.posixFd ? &fdSupport : nullptr;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
  if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &threadCheck;
  return nullptr;
}

ClapHost::ClapHost(std::string path) : ClapHost(std::move(path), Offers{}) {}

ClapHost::ClapHost(std::string path, Offers offers)
    : mainThread_(std::this_thread::get_id()), offers_(offers) {
  host_.clap_version = CLAP_VERSION;
  host_.host_data = this;
  host_.name = "ZELK test host";
  host_.vendor = "ZELK";
  host_.url = "";
  host_.version = "1";
  host_.get_extension = &ClapHost::hostExtension;
  host_.request_restart = [](const clap_host*) {};
  host_.request_process = [](const clap_host*) {};
  host_.request_callback = [](const clap_host* h) { ++self(h).callbackRequests; };

  // Each early return below leaves the later pointers null. entryInitialised_ is set only after
  // init succeeds, so the destructor calls deinit only for an entry that was initialised.
  library_ = std::make_unique<PluginLibrary>(path);
  entry_ = static_cast<const clap_plugin_entry*>(library_->symbol("clap_entry"));
  if (entry_ == nullptr || !entry_->init(path.c_str())) return;
  entryInitialised_ = true;
  factory_ = static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
  // The host expects exactly one plug-in in the factory and creates the one at index 0.
  if (factory_ == nullptr || factory_->get_plugin_count(factory_) != 1) return;
  const clap_plugin_descriptor* d = factory_->get_plugin_descriptor(factory_, 0);
  plugin_ = factory_->create_plugin(factory_, &host_, d->id);
  // A plug-in whose init fails is destroyed at once, so plugin_ holds only plug-ins that
  // initialised.
  if (plugin_ != nullptr && !plugin_->init(plugin_)) {
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
  }
}

ClapHost::~ClapHost() {
  if (plugin_ != nullptr) {
    // The plug-in is deactivated before it is destroyed, and the entry is deinitialised only after
    // that.
    if (active_) stop();
    plugin_->destroy(plugin_);
  }
  if (entryInitialised_) entry_->deinit();
}

std::string ClapHost::builtPlugin() {
  return PluginLibrary::builtFile(ZELK_TEST_CLAP_PATH, ZELK_TEST_CLAP_NAME);
}

bool ClapHost::start(double rate, uint32_t maxFrames) {
  // The minimum frame count is 1, so the plug-in must accept blocks as short as one frame.
  if (!plugin_->activate(plugin_, rate, 1, maxFrames)) return false;
  // active_ is set before start_processing, so stop or the destructor still deactivates the
  // plug-in when start_processing fails.
  active_ = true;
  return resumeProcessing();
}

void ClapHost::stop() {
  pauseProcessing();
  plugin_->deactivate(plugin_);
  active_ = false;
}

void ClapHost::pauseProcessing() {
  const AudioCall call(this);
  plugin_->stop_processing(plugin_);
}

bool ClapHost::resumeProcessing() {
  const AudioCall call(this);
  return plugin_->start_processing(plugin_);
}

clap_process_status ClapHost::process(float* left, float* right, uint32_t frames,
                                      const std::vector<Event>& events) {
  float* channels[2] = {left, right};
  // There is one output port with two channels, no latency and a constant mask of 0. There are no
  // inputs, and the steady time is -1 because there is no transport.
  clap_audio_buffer out{channels, nullptr, 2, 0, 0};
  const clap_input_events in = inputList(events);
  // Events the plug-in pushes are added to `pushed` and build up across calls until a test clears
  // the vector.
  const clap_output_events outEvents = outputList(pushed);
  clap_process p{-1, frames, nullptr, nullptr, &out, 0, 1, &in, &outEvents};
  const AudioCall call(this);
  return plugin_->process(plugin_, &p);
}

ClapHost::Stereo ClapHost::render(uint32_t frames, uint32_t block, const std::vector<Event>& events) {
  Stereo s;
  s.left.resize(frames);
  s.right.resize(frames);
  size_t next = 0;
  for (uint32_t done = 0; done < frames; done += block) {
    const uint32_t n = std::min(block, frames - done);
    std::vector<Event> inBlock;
    // `events` must be sorted by absolute frame. An event goes to the first block whose end is
    // past its time, with the block's start subtracted. For example, with a block of 64, an event
    // at frame 130 reaches the third block (done = 128) with time 2. Events at or after `frames`
    // are never delivered.
    for (; next < events.size() && events[next].header()->time < done + n; ++next) {
      Event e = events[next];
      reinterpret_cast<clap_event_header*>(e.bytes.data())->time -= done;
      inBlock.push_back(e);
    }
    // Any status other than CONTINUE, including the tail and sleep statuses, stops the render with
    // an exception.
    if (process(s.left.data() + done, s.right.data() + done, n, inBlock) != CLAP_PROCESS_CONTINUE) {
      throw std::runtime_error("process failed");
    }
  }
  return s;
}

void ClapHost::flush(const std::vector<Event>& events) {
  const auto* params = extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  const clap_input_events in = inputList(events);
  const clap_output_events out = outputList(pushed);
  // Active, the host flushes on the audio thread.
  const AudioCall call(active_ ? this : nullptr);
  params->flush(plugin_, &in, &out);
}

uint32_t ClapHost::paramCount() const {
  return extension<clap_plugin_params>(CLAP_EXT_PARAMS)->count(plugin_);
}

clap_param_info ClapHost::paramInfo(uint32_t index) const {
  clap_param_info info{};
  if (!extension<clap_plugin_params>(CLAP_EXT_PARAMS)->get_info(plugin_, index, &info)) {
    throw std::runtime_error("no info for parameter " + std::to_string(index));
  }
  return info;
}

double ClapHost::paramValue(clap_id id) const {
  // The value -1 is returned only if get_value reports success without writing a value.
  double value = -1.0;
  if (!extension<clap_plugin_params>(CLAP_EXT_PARAMS)->get_value(plugin_, id, &value)) {
    throw std::runtime_error("no value for parameter " + std::to_string(id));
  }
  return value;
}

std::string ClapHost::valueToText(clap_id id, double value, uint32_t capacity) const {
  // Guard bytes after the capacity show a write beyond it.
  std::vector<char> text(capacity + 8, '#');
  if (!extension<clap_plugin_params>(CLAP_EXT_PARAMS)
           ->value_to_text(plugin_, id, value, text.data(), capacity)) {
    throw std::runtime_error("no text for parameter " + std::to_string(id));
  }
  for (size_t i = capacity; i < text.size(); ++i) {
    if (text[i] != '#') throw std::runtime_error("value_to_text wrote beyond its capacity");
  }
  // A NUL must lie within the first `capacity` bytes, so the string built from the buffer never
  // reads past what the plug-in was allowed to write.
  if (std::find(text.begin(), text.begin() + capacity, '\0') == text.begin() + capacity) {
    throw std::runtime_error("value_to_text left no NUL");
  }
  return std::string(text.data());
}

bool ClapHost::textToValue(clap_id id, const std::string& text, double& value) const {
  return extension<clap_plugin_params>(CLAP_EXT_PARAMS)->text_to_value(plugin_, id, text.c_str(), &value);
}

bool ClapHost::saveState(std::vector<uint8_t>& bytes, size_t step) {
  bytes.clear();
  Cursor cursor{&bytes, 0, step};
  clap_ostream stream{&cursor, [](const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t {
                        auto* c = static_cast<Cursor*>(s->ctx);
                        // Each write takes at most `step` bytes and reports how many it took. With
                        // a small step, the plug-in must loop until all of its data is written.
                        const size_t n = std::min<uint64_t>(size, c->step);
                        const auto* from = static_cast<const uint8_t*>(buffer);
                        c->bytes->insert(c->bytes->end(), from, from + n);
                        return static_cast<int64_t>(n);
                      }};
  return extension<clap_plugin_state>(CLAP_EXT_STATE)->save(plugin_, &stream);
}

bool ClapHost::loadState(const std::vector<uint8_t>& bytes, size_t step) {
  Cursor cursor{const_cast<std::vector<uint8_t>*>(&bytes), 0, step};
  clap_istream stream{&cursor, [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t {
                        auto* c = static_cast<Cursor*>(s->ctx);
                        // Reads return at most `step` bytes and stop at the end of `bytes`, giving
                        // 0 there. The const_cast is only there to fit Cursor, since reads never
                        // change the vector.
                        const size_t n = std::min<uint64_t>({size, c->step, c->bytes->size() - c->at});
                        std::memcpy(buffer, c->bytes->data() + c->at, n);
                        c->at += n;
                        return static_cast<int64_t>(n);
                      }};
  return extension<clap_plugin_state>(CLAP_EXT_STATE)->load(plugin_, &stream);
}

void ClapHost::runCallbacks() {
  // Exchanging with 0 clears the count, so several requests made before this call lead to a single
  // on_main_thread.
  if (callbackRequests.exchange(0) > 0) plugin_->on_main_thread(plugin_);
}

void ClapHost::pollDescriptors(int timeoutMs) {
#if defined(_WIN32)
  (void)timeoutMs;
#else
  std::vector<pollfd> waiting;
  for (const Descriptor& d : descriptors) {
    const auto events = static_cast<short>(((d.flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0) |
                                           ((d.flags & CLAP_POSIX_FD_WRITE) != 0 ? POLLOUT : 0));
    waiting.push_back({d.fd, events, 0});
  }
  // A timeout or a poll error delivers nothing.
  if (poll(waiting.data(), waiting.size(), timeoutMs) <= 0) return;
  const auto* fdSupport = extension<clap_plugin_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
  for (const pollfd& p : waiting) {
    const uint32_t flags = ((p.revents & POLLIN) != 0 ? CLAP_POSIX_FD_READ : 0u) |
                           ((p.revents & POLLOUT) != 0 ? CLAP_POSIX_FD_WRITE : 0u) |
                           ((p.revents & (POLLERR | POLLHUP)) != 0 ? CLAP_POSIX_FD_ERROR : 0u);
    if (flags != 0 && fdSupport != nullptr) fdSupport->on_fd(plugin_, p.fd, flags);
  }
#endif
}

void ClapHost::fireTimers() {
  const auto* timer = extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
  // The loop works on a copy, so on_timer can register or unregister timers without breaking the
  // iteration. Every timer fires once per call, whatever its period.
  const std::vector<Timer> now = timers;
  for (const Timer& t : now) timer->on_timer(plugin_, t.id);
}
