// The built LV2 plug-in library, loaded and driven through lv2_descriptor as a host with threads
// does: the audio thread runs blocks with MIDI, moved control ports and the UI's messages (tone
// requests, learn targets, panics, log saves); the host's worker thread carries out the saves the
// plug-in schedules while blocks run, and their answers go back to the plug-in on the audio thread;
// a state thread saves the plug-in's state while blocks run and restores it between blocks (restore
// may not overlap a block). Built with ThreadSanitizer (scripts/test.sh) any data race fails the run;
// in the other builds the test checks that the instance keeps rendering, that every state came back
// and that the worker's saves reached the UI's port.
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/EditorModel.h"
#include "formats/lv2/ControlPorts.h"
#include "formats/lv2/Lv2Messages.h"
#include "formats/lv2/ZelkLv2.h"
#include "tests/host/PluginLibrary.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr uint32_t kBlock = 256;
constexpr int32_t kBlocks = 600;
constexpr size_t kAtomBufferBytes = 32768;

// One URID map for the process, callable from any thread as LV2 allows.
class UridMap {
 public:
  UridMap() : feature_{this, &UridMap::mapUri} {}
  LV2_URID_Map* feature() { return &feature_; }

 private:
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<UridMap*>(handle);
    const std::lock_guard<std::mutex> hold(self->lock_);
    auto [at, added] = self->ids_.try_emplace(uri, static_cast<LV2_URID>(self->ids_.size() + 1));
    return at->second;
  }

  LV2_URID_Map feature_;
  std::mutex lock_;
  std::map<std::string, LV2_URID> ids_;
};

// The host's worker: jobs the plug-in schedules in run go to the worker thread; its answers wait for
// the audio thread, which hands them to the plug-in after the block.
class Worker {
 public:
  Worker() : schedule_{this, &Worker::schedule} {}
  const LV2_Worker_Schedule* feature() const { return &schedule_; }

  void start(const LV2_Worker_Interface* interface, LV2_Handle instance) {
    thread_ = std::thread([this, interface, instance] {
      for (;;) {
        std::vector<uint8_t> job;
        {
          std::unique_lock<std::mutex> hold(lock_);
          ready_.wait(hold, [this] { return stop_ || !jobs_.empty(); });
          if (jobs_.empty()) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        interface->work(instance, &Worker::respond, this, static_cast<uint32_t>(job.size()), job.data());
      }
    });
  }

  void finish() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Audio thread, after a block.
  void deliver(const LV2_Worker_Interface* interface, LV2_Handle instance) {
    std::deque<std::vector<uint8_t>> answers;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      answers.swap(responses_);
    }
    for (const std::vector<uint8_t>& a : answers) {
      interface->work_response(instance, static_cast<uint32_t>(a.size()), a.data());
    }
  }

 private:
  static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
    auto* self = static_cast<Worker*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    {
      const std::lock_guard<std::mutex> hold(self->lock_);
      self->jobs_.emplace_back(bytes, bytes + size);
    }
    self->ready_.notify_one();
    return LV2_WORKER_SUCCESS;
  }

  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    auto* self = static_cast<Worker*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    const std::lock_guard<std::mutex> hold(self->lock_);
    self->responses_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
  }

  LV2_Worker_Schedule schedule_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable ready_;
  bool stop_ = false;
  std::deque<std::vector<uint8_t>> jobs_, responses_;
};

// The properties one save stored, by key.
struct SavedState {
  std::map<uint32_t, std::pair<uint32_t, std::vector<uint8_t>>> properties;

  static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                uint32_t type, uint32_t /*flags*/) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    static_cast<SavedState*>(handle)->properties[key] = {type, std::vector<uint8_t>(bytes, bytes + size)};
    return LV2_STATE_SUCCESS;
  }

  static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                              uint32_t* flags) {
    const auto& properties = static_cast<SavedState*>(handle)->properties;
    const auto at = properties.find(key);
    if (at == properties.end()) return nullptr;
    *size = at->second.second.size();
    *type = at->second.first;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return at->second.second.data();
  }
};

// An atom sequence buffer of the host's, 8-byte aligned.
struct AtomBuffer {
  std::vector<uint64_t> words = std::vector<uint64_t>(kAtomBufferBytes / sizeof(uint64_t));
  LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
};

TEST(Lv2Threads, RunGoesOnWhileTheWorkerSavesAndAnotherThreadSavesAndRestoresState) {
  TempFolder folder;
  const std::string path = PluginLibrary::builtFile(ZELK_TEST_LV2_DSP, "ZELK.so");
  PluginLibrary library(path);
  ASSERT_TRUE(library.loaded()) << path;
  using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
  const auto descriptorOf = reinterpret_cast<DescriptorFunction>(library.symbol("lv2_descriptor"));
  ASSERT_NE(descriptorOf, nullptr);
  const LV2_Descriptor* descriptor = descriptorOf(0);
  ASSERT_NE(descriptor, nullptr);

  UridMap uridMap;
  Worker worker;
  const LV2_Feature mapFeature{LV2_URID__map, uridMap.feature()};
  const LV2_Feature workerFeature{LV2_WORKER__schedule, const_cast<LV2_Worker_Schedule*>(worker.feature())};
  const LV2_Feature* features[] = {&mapFeature, &workerFeature, nullptr};
  const std::string bundle = PluginLibrary::folderOf(path) + "/";
  LV2_Handle instance = descriptor->instantiate(descriptor, 44100.0, bundle.c_str(), features);
  ASSERT_NE(instance, nullptr);
  const auto* state =
      static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
  const auto* work =
      static_cast<const LV2_Worker_Interface*>(descriptor->extension_data(LV2_WORKER__interface));
  ASSERT_NE(state, nullptr);
  ASSERT_NE(work, nullptr);

  std::vector<float> left(kBlock), right(kBlock);
  std::array<float, ControlPorts::kCount> controls{};
  for (int32_t i = 0; i < ControlPorts::kCount; ++i) {
    controls[static_cast<size_t>(i)] = static_cast<float>(ControlPorts::top(i) / 2);
  }
  AtomBuffer midi, control, notify;
  descriptor->connect_port(instance, ZelkLv2::kEventsPort, midi.words.data());
  descriptor->connect_port(instance, ZelkLv2::kLeftPort, left.data());
  descriptor->connect_port(instance, ZelkLv2::kRightPort, right.data());
  for (uint32_t i = 0; i < ControlPorts::kCount; ++i) {
    descriptor->connect_port(instance, ZelkLv2::kFirstControlPort + i, &controls[i]);
  }
  descriptor->connect_port(instance, ZelkLv2::kControlPort, control.words.data());
  descriptor->connect_port(instance, ZelkLv2::kNotifyPort, notify.words.data());
  descriptor->activate(instance);
  worker.start(work, instance);

  // The UI's messages, and reading the plug-in's answers, with a map and forge of the host's own.
  Lv2Messages messages(uridMap.feature());
  const LV2_URID midiEvent = uridMap.feature()->map(uridMap.feature()->handle, LV2_MIDI__MidiEvent);
  const std::string logPath = (folder.path() / "stress.s98").string();

  // Restore may not overlap a block: the host holds this while a block runs and while it restores.
  std::mutex blockLock;
  std::atomic<bool> done{false};
  double energy = 0.0;
  int32_t savesAnswered = 0;
  std::thread audio([&] {
    for (int32_t b = 0; b < kBlocks; ++b) {
      const auto key = static_cast<uint8_t>(48 + b % 24);
      const auto channel = static_cast<uint8_t>(b % 4);
      // MIDI in.
      LV2_Atom_Sequence* in = midi.sequence();
      lv2_atom_sequence_clear(in);
      in->atom.type = uridMap.feature()->map(uridMap.feature()->handle, LV2_ATOM__Sequence);
      auto add = [&](int64_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
        struct {
          LV2_Atom_Event event;
          uint8_t bytes[3];
        } e{};
        e.event.time.frames = frame;
        e.event.body = LV2_Atom{3, midiEvent};
        e.bytes[0] = status;
        e.bytes[1] = data1;
        e.bytes[2] = data2;
        lv2_atom_sequence_append_event(in, kAtomBufferBytes - sizeof(LV2_Atom), &e.event);
      };
      add(0, static_cast<uint8_t>(0x90 | channel), key, 100);
      add(7, static_cast<uint8_t>(0xB0 | channel), 1, static_cast<uint8_t>(b % 128));
      add(63, static_cast<uint8_t>(0xE0 | channel), 0, static_cast<uint8_t>(b % 128));
      add(90, 0xB0, static_cast<uint8_t>(20 + b % 10), static_cast<uint8_t>(b % 128));
      if (b % 8 == 7) add(120, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key - 7), 0);
      if (b % 50 == 0) add(200, 0xB0, 119, 127);  // start a recording
      if (b % 50 == 25) add(200, 0xB0, 119, 0);   // and finish it
      // The UI's message of the block.
      LV2_Atom_Forge& forge = messages.forge();
      lv2_atom_forge_set_buffer(&forge, control.bytes(), kAtomBufferBytes);
      LV2_Atom_Forge_Frame frame;
      lv2_atom_forge_sequence_head(&forge, &frame, 0);
      lv2_atom_forge_frame_time(&forge, 0);
      const Lv2Messages::Urids& u = messages.urids();
      switch (b % 5) {
        case 0:
          messages.writeBare(u.toneGet);
          break;
        case 1:
          messages.writeLearn(b % 3 == 0 ? -1 : 11 + b % 44);
          break;
        case 2:
          messages.writeBare(b % 30 == 2 ? u.panic : u.recordingFinish);
          break;
        default:
          messages.writeSaveLog(logPath);
          break;
      }
      lv2_atom_forge_pop(&forge, &frame);
      // A control port the host moved.
      const auto port = static_cast<size_t>(b % ControlPorts::kCount);
      controls[port] = static_cast<float>(b % (ControlPorts::top(static_cast<int32_t>(port)) + 1));
      // The notify port's capacity in its size, as LV2 hosts give it.
      notify.sequence()->atom.type = 0;
      notify.sequence()->atom.size = kAtomBufferBytes - sizeof(LV2_Atom);
      {
        const std::lock_guard<std::mutex> hold(blockLock);
        descriptor->run(instance, kBlock);
      }
      worker.deliver(work, instance);
      for (float s : left) energy += static_cast<double>(s) * s;
      LV2_ATOM_SEQUENCE_FOREACH(notify.sequence(), event) {
        if (messages.typeOf(&event->body) == u.logSaved) ++savesAnswered;
      }
    }
    done.store(true);
  });

  // The host's state thread: saves while blocks run, restores between blocks.
  int32_t saved = 0, restored = 0;
  for (int32_t i = 0; !done.load(); ++i) {
    SavedState taken;
    if (state->save(instance, &SavedState::store, &taken, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                    nullptr) == LV2_STATE_SUCCESS) {
      ++saved;
    }
    if (i % 4 == 0) {
      const std::lock_guard<std::mutex> hold(blockLock);
      if (state->restore(instance, &SavedState::retrieve, &taken, 0, nullptr) == LV2_STATE_SUCCESS)
        ++restored;
    }
    std::this_thread::yield();
  }
  audio.join();
  worker.finish();
  // Answers still waiting go to the plug-in on the thread that now stands for the audio thread.
  worker.deliver(work, instance);
  descriptor->deactivate(instance);
  descriptor->cleanup(instance);

  EXPECT_TRUE(std::isfinite(energy));
  EXPECT_GT(energy, 0.0) << "the instance fell silent";
  EXPECT_GT(saved, 0);
  EXPECT_GT(restored, 0);
  EXPECT_GT(savesAnswered, 0) << "no log save the worker made was told on the notify port";
}

}  // namespace
