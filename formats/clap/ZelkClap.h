#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>

#include "core/ZelkInstrument.h"
#include "editor/EditorHost.h"
#include "editor/ZELKEdit.h"
#include "formats/clap/ClapAbi.h"
#include "formats/clap/ClapEditQueue.h"

// One ZELK instance as a CLAP host sees it: the clap_plugin record and its extensions, translating the
// host's calls into those of the instrument core it owns.
//
// Threads, as the host keeps them: main (life cycle, parameter info and texts, state, editor, timer),
// audio (processing, reset, and params flush while active). Editor edits travel from the main thread
// to the audio thread through an edit queue; what the audio thread needs done on the main thread
// (value rescans after a program change, the host's dirty mark) waits in atomics for on_main_thread.
class ZelkClap : private ZelkInstrument::EditorLink, private ZelkInstrument::HostLink, private EditorHost {
 public:
  static const clap_plugin_descriptor kDescriptor;

  // `bankFile`: the default bank beside the library (empty: none).
  ZelkClap(const clap_host* host, std::filesystem::path bankFile);
  ~ZelkClap() override;
  ZelkClap(const ZelkClap&) = delete;
  ZelkClap& operator=(const ZelkClap&) = delete;

  const clap_plugin* plugin() const { return &plugin_; }

 private:
  static ZelkClap& self(const clap_plugin* plugin);

  // clap_plugin
  bool init();
  bool activate(double rate);
  void deactivate();
  void reset();
  clap_process_status process(const clap_process& process);
  const void* extension(const char* id) const;
  void onMainThread();

  // Events: notes and MIDI at `frame` of the part of the block still to render.
  void handleNote(const clap_event_note& note, int32_t frame, bool on);
  void handleMidi(const clap_event_midi& midi, int32_t frame);
  // Host parameter values; answers whether the value was applied.
  bool applyParameter(const clap_event_param_value& event);
  void flush(const clap_input_events* in, const clap_output_events* out);
  // The editor's gestures, then learned values, to the host, in time order.
  void pushEdits(const clap_output_events* out);

  // gui, timer-support and posix-fd-support: the editor embedded in the host's window. Its idle runs
  // on the host's timer; on Linux without one, on the descriptors the host waits on: the window's
  // input and a tick at the idle rate. A host offering neither gets no editor.
  bool canIdle() const;
  bool guiCreate(const char* api, bool floating);
  void guiDestroy();
  bool guiSetParent(const clap_window* window);
  bool guiShow();
  bool guiHide();
  void onTimer(clap_id timer);
  void onFd(int fd);
  void watchDescriptors();
  bool guiSize(uint32_t& width, uint32_t& height);
  // EditorHost: the editor's new size after a change of scale or zoom.
  void requestWindowSize(int32_t width, int32_t height) override;

  // params, state, note-ports, audio-ports
  bool parameterValue(clap_id id, double& value) const;
  bool saveState(const clap_ostream* stream);
  bool loadState(const clap_istream* stream);

  // EditorLink (audio thread)
  void refreshControls() override;
  void setLearnedParameter(int32_t index, float value) override;
  // HostLink (the editor's thread, the host's main thread)
  void beginEdit(int32_t index) override;
  void performEdit(int32_t index, float normalised) override;
  void endEdit(int32_t index) override;
  void stateChanged() override;
  void queueEdit(ClapEditQueue::Kind kind, int32_t index);

  // Main-thread work asked for from another thread.
  void requestMainThread(uint32_t what);
  bool onAudioThread() const;
  bool isMainThread() const;

  clap_plugin plugin_{};
  const clap_host* host_;
  std::filesystem::path bankFile_;
  const clap_host_params* hostParams_ = nullptr;
  const clap_host_state* hostState_ = nullptr;
  const clap_host_thread_check* threadCheck_ = nullptr;
  const clap_host_timer_support* hostTimer_ = nullptr;
  const clap_host_posix_fd_support* hostFd_ = nullptr;
  const clap_host_gui* hostGui_ = nullptr;

  ZelkInstrument instrument_;
  ZELKEdit editor_{&instrument_, this};
  ClapEditQueue edits_;
  std::atomic<bool> processing_{false};

  // Main thread: the editor's state as the host sees it.
  bool guiCreated_ = false;
  clap_id idleTimer_ = CLAP_INVALID_ID;
  int windowFd_ = -1;  // the window's input, registered with the host
  int tickFd_ = -1;    // a periodic timer descriptor of ours, registered with the host

  // Audio thread: where a learned controller's value goes during process, and at which frame.
  const clap_output_events* out_ = nullptr;
  uint32_t eventTime_ = 0;

  static constexpr uint32_t kRescanValues = 1u << 0;
  static constexpr uint32_t kMarkDirty = 1u << 1;
  std::atomic<uint32_t> mainThreadWork_{0};
};
