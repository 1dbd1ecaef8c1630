/*
 * Wraps the instrument core for an LV2 host. create finds the URID map and the optional worker,
 * builds the instance, sets the sample rate and loads the starter bank from the bundle, and
 * connect stores the buffer pointers that run reads. Each run applies port changes, then the UI's
 * messages from the control port, then MIDI, renders the block, and finally forges notices for the
 * UI into the notify port. A recording save goes from handleMessage to the host's worker (work)
 * and back through workResponse into saveResult_, which notify reports. save and restore carry the
 * bank and program as host state, and restore raises resyncRequested_ for the next run to consume.
 */
#include "formats/lv2/ZelkLv2.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "core/DefaultBank.h"
#include "core/ProgramChunk.h"
#include "driver/FmDriver.h"
#include "formats/lv2/Lv2Uris.h"

namespace {
// MIDI status bytes have the top bit set; 0xF0 and above are system messages.
constexpr uint8_t kStatusBit = 0x80;
constexpr uint8_t kSystemStatus = 0xF0;

// Walks the host's null-terminated feature array and returns the first match's data, or null when
// the array is null or lacks the URI.
void* findFeature(const LV2_Feature* const* features, const char* uri) {
  for (; features != nullptr && *features != nullptr; ++features) {
    if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
  }
  return nullptr;
}
}  // namespace

// Every URID is mapped once here, so map must be non-null; create checks that before constructing.
ZelkLv2::ZelkLv2(LV2_URID_Map* map, const LV2_Worker_Schedule* schedule)
    : urids_{map->map(map->handle, LV2_MIDI__MidiEvent),    map->map(map->handle, LV2_ATOM__Chunk),
             map->map(map->handle, LV2_ATOM__Int),          map->map(map->handle, Lv2Uris::kStateBank),
             map->map(map->handle, Lv2Uris::kStateProgram), map->map(map->handle, Lv2Uris::kStateTone)},
      messages_(map),
      schedule_(schedule) {
  // From here the instrument reaches this object through refreshControls and setLearnedParameter.
  instrument_.setEditorLink(this);
}

ZelkLv2* ZelkLv2::create(double rate, const char* bundlePath, const LV2_Feature* const* features) {
  auto* map = static_cast<LV2_URID_Map*>(findFeature(features, LV2_URID__map));
  if (map == nullptr) return nullptr;
  // nothrow new turns an allocation failure into a null handle for the host instead of an
  // exception across the C entry point. The worker may be missing, and then every save request
  // answers kCannotCreate.
  auto* plugin = new (std::nothrow)
      ZelkLv2(map, static_cast<const LV2_Worker_Schedule*>(findFeature(features, LV2_WORKER__schedule)));
  if (plugin == nullptr) return nullptr;
  // The rate is narrowed to float; a rate the instrument refuses deletes the half-built instance.
  if (!plugin->instrument_.setSampleRate(static_cast<float>(rate))) {
    delete plugin;
    return nullptr;
  }
  if (bundlePath != nullptr)
    plugin->instrument_.loadDefaultBank(std::filesystem::path(bundlePath) / DefaultBank::kFileName);
  return plugin;
}

void ZelkLv2::connect(uint32_t port, void* data) {
  switch (port) {
    case kEventsPort:
      events_ = static_cast<const LV2_Atom_Sequence*>(data);
      break;
    case kLeftPort:
      left_ = static_cast<float*>(data);
      break;
    case kRightPort:
      right_ = static_cast<float*>(data);
      break;
    case kControlPort:
      control_ = static_cast<const LV2_Atom_Sequence*>(data);
      break;
    case kNotifyPort:
      notify_ = static_cast<LV2_Atom_Sequence*>(data);
      break;
    default:
      // Parameter ports map onto controlPorts_ by offset: port 10 is parameter 7. Port numbers
      // outside every range are ignored.
      if (port >= kFirstControlPort && port < kControlPort) {
        controlPorts_[port - kFirstControlPort] = static_cast<const float*>(data);
      }
      break;
  }
}

void ZelkLv2::run(uint32_t frames) {
  // exchange clears the flag, so one restore causes one resync; acquire pairs with the release
  // store in restore.
  if (resyncRequested_.exchange(false, std::memory_order_acquire)) controls_.resync();
  instrument_.beginCall();
  // Port changes first, as a VST host calls setParameter before the block's events.
  controls_.changes(controlPorts_,
                    [this](int32_t index, uint8_t byte) { instrument_.setToneByte(index, byte); });
  // Either sequence port may be unconnected (null), and then it is skipped for the block.
  if (control_ != nullptr) {
    LV2_ATOM_SEQUENCE_FOREACH(control_, event) handleMessage(&event->body);
  }
  if (events_ != nullptr) {
    LV2_ATOM_SEQUENCE_FOREACH(events_, event) {
      // Atoms of any type other than MIDI events are ignored.
      if (event->body.type == urids_.midiEvent) handleMidiEvent(*event, frames);
    }
  }
  // render takes an int32_t count, so a huge block is clamped: 4294967295 frames become
  // 2147483647.
  const auto count = static_cast<int32_t>(std::min<uint32_t>(frames, std::numeric_limits<int32_t>::max()));
  instrument_.render(left_, right_, count);
  instrument_.endCall();
  // Notices go out after rendering, so the UI hears the state this block's changes and MIDI
  // produced.
  notify();
}

void ZelkLv2::handleMessage(const LV2_Atom* message) {
  const Lv2Messages::Urids& u = messages_.urids();
  const LV2_URID type = messages_.typeOf(message);
  const auto* object = reinterpret_cast<const LV2_Atom_Object*>(message);
  if (type == u.toneGet) {
    // notify then sends the current tone and the whole bank at the end of this block.
    toneChanged_.store(true, std::memory_order_relaxed);
  } else if (type == u.bank) {
    const std::span<const uint8_t> bank = messages_.chunk(object, u.bankChunk);
    // Only a bank of exactly kBankSize bytes that the instrument accepts counts; stateChanged_
    // makes notify tell the UI its import reached the host state.
    if (bank.size() == ProgramChunk::kBankSize && instrument_.setChunk(bank.data(), bank.size(), false)) {
      stateChanged_ = true;
    }
  } else if (type == u.panic) {
    instrument_.requestPanic();
  } else if (type == u.recordingFinish) {
    instrument_.requestRecordingFinish();
  } else if (type == u.learn) {
    int32_t index;
    // index is read only when integer succeeded.
    if (messages_.integer(object, u.index, index)) instrument_.setLearnTarget(index);
  } else if (type == u.saveLog) {
    // Files are written by the host's worker, never on the audio thread; without one nothing is saved.
    std::string_view path;
    // On success saveResult_ stays untouched until workResponse brings the worker's answer; a
    // refused schedule (for example a full queue) answers kBusy at once.
    if (!messages_.path(object, u.path, path) || path.empty() || schedule_ == nullptr) {
      saveResult_ = static_cast<int32_t>(EditorModel::LogSaveResult::kCannotCreate);
    } else if (schedule_->schedule_work(schedule_->handle, static_cast<uint32_t>(path.size()), path.data()) !=
               LV2_WORKER_SUCCESS) {
      saveResult_ = static_cast<int32_t>(EditorModel::LogSaveResult::kBusy);
    }
  }
}

LV2_Worker_Status ZelkLv2::work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                                uint32_t size, const void* data) {
  // Runs on the host's worker thread. The data is the path's UTF-8 bytes without a terminator,
  // rebuilt into a path; the save result goes back as an int32_t through respond, which the host
  // delivers to workResponse.
  const auto* bytes = static_cast<const char8_t*>(data);
  const std::filesystem::path path(std::u8string(bytes, bytes + size));
  const auto result = static_cast<int32_t>(instrument_.saveRecording(path));
  return respond(handle, sizeof result, &result);
}

LV2_Worker_Status ZelkLv2::workResponse(uint32_t size, const void* body) {
  // A response of any other size is ignored and the save stays unreported.
  if (size == sizeof saveResult_) std::memcpy(&saveResult_, body, sizeof saveResult_);
  return LV2_WORKER_SUCCESS;
}

void ZelkLv2::notify() {
  if (notify_ == nullptr) return;
  LV2_Atom_Forge& forge = messages_.forge();
  // The host put the buffer's capacity into the sequence's size.
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(notify_),
                            sizeof(LV2_Atom) + notify_->atom.size);
  LV2_Atom_Forge_Frame sequence;
  lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  const bool recording = instrument_.isRecording();
  const bool canSave = instrument_.canSaveRecording();
  // Pairs with the release store in refreshControls; exchange consumes the request, so one change
  // is sent once.
  const bool toneChanged = toneChanged_.exchange(false, std::memory_order_acquire);
  // The bytes go through buffers of our own: the instrument's chunk buffer belongs to the host's state
  // calls, which may run meanwhile.
  const ToneBank& bank = instrument_.driver().bank();
  // The tone notice also goes out when the recorder state differs from what the UI last heard; the
  // sent values are updated only if the notice fit, so a notice that did not fit is retried next
  // block.
  if (toneChanged || recording != recordingSent_ || canSave != canSaveSent_) {
    const int32_t program = instrument_.program();
    ProgramChunk::writeRecord(bank[program], noticeRecord_.data());
    lv2_atom_forge_frame_time(&forge, 0);
    if (messages_.writeTone(program, noticeRecord_, recording, canSave)) {
      recordingSent_ = recording;
      canSaveSent_ = canSave;
    }
  }
  if (toneChanged) {
    ProgramChunk::writeBank(bank, noticeBank_.data());
    lv2_atom_forge_frame_time(&forge, 0);
    // With too small a buffer the UI hears of the bank at the next change.
    messages_.writeBank(noticeBank_);
  }
  // The host's project holds the bank: a bank from the UI (an import) changed it.
  if (stateChanged_) {
    lv2_atom_forge_frame_time(&forge, 0);
    if (messages_.writeBare(messages_.urids().stateChanged)) stateChanged_ = false;
  }
  // A controller took the UI's learn target: the UI gives up the control's focus, so one touch
  // captures one controller.
  if (learnedTarget_ == -1) learnedTarget_ = instrument_.takeLearnedTarget();
  if (learnedTarget_ != -1) {
    lv2_atom_forge_frame_time(&forge, 0);
    if (messages_.writeLearn(learnedTarget_)) learnedTarget_ = -1;
  }
  if (saveResult_ != kNoSaveResult) {
    lv2_atom_forge_frame_time(&forge, 0);
    // Cleared only after the notice fit, so the UI eventually hears each result.
    if (messages_.writeLogSaved(saveResult_)) saveResult_ = kNoSaveResult;
  }
  // Closing the frame sets the sequence's size to cover the events written into it.
  lv2_atom_forge_pop(&forge, &sequence);
}

void ZelkLv2::handleMidiEvent(const LV2_Atom_Event& event, uint32_t frames) {
  const uint32_t size = event.body.size;
  // An empty event has no status byte to read.
  if (size == 0) return;
  // The MIDI bytes follow the event header directly in the sequence.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&event + 1);
  // Running status and system messages carry nothing the instrument takes.
  if ((bytes[0] & kStatusBit) == 0 || bytes[0] >= kSystemStatus) return;
  // A stamp outside the block (a faulty host) takes effect at its nearest edge.
  const int64_t last = frames > 0 ? static_cast<int64_t>(frames) - 1 : 0;
  // With frames = 64, a stamp of 70 becomes 63 and -5 becomes 0; with frames = 0 every stamp
  // becomes 0.
  const auto frame = static_cast<int32_t>(std::clamp<int64_t>(event.time.frames, 0, last));
  instrument_.handleMidi(
      MidiMessage{frame, bytes[0], size > 1 ? bytes[1] : uint8_t{0}, size > 2 ? bytes[2] : uint8_t{0}});
}

LV2_State_Status ZelkLv2::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  const std::span<const uint8_t> bank = instrument_.getChunk(false);
  LV2_State_Status status = store(handle, urids_.bank, bank.data(), bank.size(), urids_.atomChunk, flags);
  // The program is not stored when the bank fails.
  if (status != LV2_STATE_SUCCESS) return status;
  // atom:Int is a 32-bit integer in the host's byte order, which POD and portable values may use.
  const int32_t program = instrument_.program();
  return store(handle, urids_.program, &program, sizeof program, urids_.atomInt, flags);
}

LV2_State_Status ZelkLv2::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
  size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  bool restored = false;
  // Each key is optional and accepted only with the expected type and size; size, type and flags
  // are reused across the three retrieves.
  const void* bank = retrieve(handle, urids_.bank, &size, &type, &flags);
  if (bank != nullptr && type == urids_.atomChunk && size == ProgramChunk::kBankSize) {
    restored = instrument_.setChunk(static_cast<const uint8_t*>(bank), size, false);
  }
  const void* program = retrieve(handle, urids_.program, &size, &type, &flags);
  if (program != nullptr && type == urids_.atomInt && size == sizeof(int32_t)) {
    int32_t p;
    std::memcpy(&p, program, sizeof p);
    // The program is taken even when no bank was restored.
    instrument_.setProgram(p);
    restored = true;
  }
  const void* tone = retrieve(handle, urids_.tone, &size, &type, &flags);
  if (tone != nullptr && type == urids_.atomChunk && size == ProgramChunk::kRecordSize) {
    // Taken after the program, so the record lands in the restored current program; setChunk sits
    // before the || so it runs even when restored is already true.
    restored = instrument_.setChunk(static_cast<const uint8_t*>(tone), size, true) || restored;
  }
  if (restored) resyncRequested_.store(true, std::memory_order_release);
  // Success is reported even when no key matched; resyncRequested_ is then left unset.
  return LV2_STATE_SUCCESS;
}
