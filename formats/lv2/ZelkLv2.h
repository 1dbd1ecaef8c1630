#pragma once
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "core/ProgramChunk.h"
#include "core/ZelkInstrument.h"
#include "formats/lv2/ControlPorts.h"
#include "formats/lv2/Lv2Messages.h"

// The plug-in instance an LV2 host sees: translates the host's port buffers, MIDI atoms and state calls
// into those of the instrument core it owns.
class ZelkLv2 : private ZelkInstrument::EditorLink {
 public:
  // Port indexes, as the bundle's description lists them.
  static constexpr uint32_t kEventsPort = 0;  // atom sequence of MIDI events
  static constexpr uint32_t kLeftPort = 1;
  static constexpr uint32_t kRightPort = 2;
  static constexpr uint32_t kFirstControlPort = 3;  // parameters 0..54 in parameter order
  static constexpr uint32_t kControlPort = kFirstControlPort + ControlPorts::kCount;  // the UI's messages
  static constexpr uint32_t kNotifyPort = kControlPort + 1;                           // messages to the UI
  static constexpr uint32_t kPortCount = kNotifyPort + 1;

  // Instantiation: the starter bank comes from the bundle. Null when the host maps no URIDs or gives
  // a rate the engine cannot run at.
  static ZelkLv2* create(double rate, const char* bundlePath, const LV2_Feature* const* features);
  ~ZelkLv2() override = default;
  ZelkLv2(const ZelkLv2&) = delete;
  ZelkLv2& operator=(const ZelkLv2&) = delete;

  // Audio thread (the host's audio class).
  void connect(uint32_t port, void* data);
  void run(uint32_t frames);
  // Instantiation class: processing stops, a running recording finishes.
  void deactivate() { instrument_.suspend(); }

  // The state interface: the whole bank and the current program; restore also takes a single program
  // record (a preset's tone) into the current program.
  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  // The worker interface: the UI's request to save the recording is carried out here, off the audio
  // thread, and its result goes back to the UI on the notify port.
  LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                         const void* data);
  LV2_Worker_Status workResponse(uint32_t size, const void* body);

 private:
  ZelkLv2(LV2_URID_Map* map, const LV2_Worker_Schedule* schedule);

  // The instrument's editor link, reached over the notify port: a changed tone is sent at the end of
  // the block, and a learned controller writes the parameter directly (an LV2 plug-in cannot move its
  // host's input ports).
  void refreshControls() override { toneChanged_.store(true, std::memory_order_release); }
  void setLearnedParameter(int32_t index, float value) override { instrument_.setParameter(index, value); }

  void handleMidiEvent(const LV2_Atom_Event& event, uint32_t frames);
  void handleMessage(const LV2_Atom* message);
  void notify();

  struct Urids {
    LV2_URID midiEvent, atomChunk, atomInt, bank, program, tone;
  };
  Urids urids_;
  Lv2Messages messages_;
  ZelkInstrument instrument_;
  ControlPorts controls_;
  // Set by restore (which no block overlaps): the next block takes the host's port values as they
  // are, because the restored tone, not the ports, is the truth.
  std::atomic<bool> resyncRequested_{false};
  // The UI's side: what it must hear about at the end of the block.
  std::atomic<bool> toneChanged_{true};
  int32_t learnedTarget_ = -1;  // audio thread: a taken learn target the UI is to hear of
  bool stateChanged_ = false;   // audio thread: the UI changed the bank
  bool recordingSent_ = false;  // audio thread: the recorder state the UI last heard
  bool canSaveSent_ = false;
  // Audio thread: the result of a save the UI asked for, still to be told; kNoSaveResult when none.
  static constexpr int32_t kNoSaveResult = -1;
  int32_t saveResult_ = kNoSaveResult;
  const LV2_Worker_Schedule* schedule_;  // the host's worker; null when it gives none
  std::array<uint8_t, ProgramChunk::kRecordSize> noticeRecord_{};
  std::array<uint8_t, ProgramChunk::kBankSize> noticeBank_{};

  // Host buffers, set by connect.
  const LV2_Atom_Sequence* events_ = nullptr;
  const LV2_Atom_Sequence* control_ = nullptr;
  LV2_Atom_Sequence* notify_ = nullptr;
  float* left_ = nullptr;
  float* right_ = nullptr;
  std::array<const float*, ControlPorts::kCount> controlPorts_{};
};
