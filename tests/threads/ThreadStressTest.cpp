// One thread renders blocks with notes and controllers while others set parameters, programs and names,
// get and set chunks, import tone files, use the editor model (edits, MIDI learn targets) and open and
// close real-chip links, all on one instance. Built with
// ThreadSanitizer (scripts/test.sh) any data race fails the run; in the other builds the test checks
// that the instance keeps rendering sound through it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/EditorModel.h"
#include "formats/vst2/VstEventList.h"
#include "formats/vst2/ZELK.h"
#include "output/GmcInterface.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kBlocks = 600;
constexpr int32_t kParams = 55;

VstIntPtr ZELK_VST_CALL quietHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
  return opcode == kHostVersion ? kVstVersion : 0;
}

// A real-chip link that takes every write: the audio thread writes through it while the control
// thread opens and closes links, so a link freed too early is a race (and a fault under ASan).
class CountingChip : public GmcInterface {
 public:
  void write(uint8_t, uint8_t, uint32_t) override { ++writes_; }
  void endBlock() override { ++blocks_; }

 private:
  int64_t writes_ = 0;
  int64_t blocks_ = 0;
};

// A tone file that changes two tones of the bank.
void writeToneFile(const std::filesystem::path& path) {
  std::ofstream out(path);
  out << "@:3 Stress\n"
         "LFO: 0 0 0 0 0\n"
         "CH: 64 4 5 0 0 120 0\n"
         "M1: 31 5 2 3 4 20 0 1 0 0 0\n"
         "C1: 31 6 3 4 5 0 0 2 0 0 0\n"
         "M2: 31 7 4 5 6 30 0 3 0 0 0\n"
         "C2: 31 8 5 6 7 0 0 4 0 0 0\n";
}

TEST(ThreadStress, BlocksRenderWhileOtherThreadsUseTheInstrument) {
  TempFolder folder;
  const std::filesystem::path toneFile = folder.path() / "stress.opm";
  writeToneFile(toneFile);

  ZELK z(quietHost);
  z.open();
  z.setSampleRate(44100.0f);
  z.resume();
  std::atomic<bool> done{false};
  double energy = 0.0;

  std::thread audio([&] {
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    VstEventList events;
    for (int32_t b = 0; b < kBlocks; ++b) {
      const auto key = static_cast<uint8_t>(48 + b % 24);
      const auto channel = static_cast<uint8_t>(b % 4);
      events.clear();
      events.add(0, static_cast<uint8_t>(0x90 | channel), key, 100);
      events.add(7, static_cast<uint8_t>(0xB0 | channel), 1, static_cast<uint8_t>(b % 128));
      events.add(31, static_cast<uint8_t>(0xB0 | channel), 7, static_cast<uint8_t>(64 + b % 64));
      events.add(63, static_cast<uint8_t>(0xE0 | channel), 0, static_cast<uint8_t>(b % 128));
      events.add(90, 0xB0, static_cast<uint8_t>(20 + b % 10), static_cast<uint8_t>(b % 128));
      if (b % 8 == 7) events.add(120, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key - 7), 0);
      if (b % 50 == 0) events.add(200, 0xB0, 119, 127);  // start a recording
      if (b % 50 == 25) events.add(200, 0xB0, 119, 0);   // and finish it
      z.processEvents(events.events());
      z.processReplacing(nullptr, outputs, kBlock);
      for (int32_t i = 0; i < kBlock; ++i) energy += static_cast<double>(left[i]) * left[i];
    }
    done.store(true);
  });

  auto untilDone = [&](const std::function<void(int32_t)>& work) {
    return std::thread([&, work] {
      for (int32_t i = 0; !done.load(); ++i) work(i);
    });
  };
  std::vector<std::thread> others;
  others.push_back(untilDone([&](int32_t i) {
    char text[16];
    z.setParameter(i % kParams, static_cast<float>(i % 11) / 10.0f);
    (void)z.getParameter((i * 7) % kParams);
    z.getParameterDisplay((i * 3) % kParams, text);
  }));
  others.push_back(untilDone([&](int32_t i) {
    char name[32];
    z.setProgram(i % 8);
    z.setProgramName(const_cast<char*>(i % 2 == 0 ? "Even" : "Odd"));
    z.getProgramName(name);
  }));
  others.push_back(untilDone([&](int32_t i) {
    void* data = nullptr;
    const bool preset = i % 3 == 0;
    const int32_t size = z.getChunk(&data, preset);
    std::vector<uint8_t> copy(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    z.setChunk(copy.data(), size, preset);
  }));
  others.push_back(untilDone([&](int32_t i) {
    EditorModel& model = z.instrument();
    model.beginEdit(11);
    model.setToneByte(11 + i % 40, static_cast<uint8_t>(i % 32));
    model.endEdit(11);
    (void)model.toneByte(i % 74);
    char name[EditorModel::kNameSize];
    model.programName(name);
    model.setLearnTarget(i % 3 == 0 ? -1 : 11 + i % 44);
    (void)model.learnTarget();
    (void)model.takeLearnedTarget();
    if (i % 20 == 0) (void)model.importToneFile(toneFile);
    if (i % 30 == 0) model.requestPanic();
    if (model.isRecording()) model.requestRecordingFinish();
  }));

  // The host's control thread: opens and closes chip links while blocks render.
  others.push_back(untilDone([&](int32_t i) {
    ZelkInstrument& instrument = z.instrument();
    if (i % 2 == 0) {
      instrument.openChipLink(std::make_unique<CountingChip>());
    } else {
      instrument.closeChipLink();
    }
    std::this_thread::yield();
  }));

  audio.join();
  for (std::thread& t : others) t.join();
  z.suspend();
  z.close();
  EXPECT_TRUE(std::isfinite(energy));
  EXPECT_GT(energy, 0.0) << "the instance fell silent";
}

}  // namespace

namespace {

constexpr int32_t kRounds = 1000;

// Runs `work` on two host threads at once, as a host saving a project while it autosaves, while the
// audio thread renders blocks.
void onTwoHostThreadsWhileRendering(ZELK& z, const std::function<void(int32_t)>& work) {
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    VstEventList events;
    for (int32_t b = 0; !done.load(); ++b) {
      events.clear();
      events.add(0, 0x90, static_cast<uint8_t>(48 + b % 24), 100);
      events.add(100, 0x80, static_cast<uint8_t>(48 + b % 24), 0);
      z.processEvents(events.events());
      z.processReplacing(nullptr, outputs, kBlock);
    }
  });
  std::thread first([&] { work(0); });
  std::thread second([&] { work(1); });
  first.join();
  second.join();
  done.store(true);
  audio.join();
}

// Each thread reads back a whole name, its own or the other's, never a mix of the two. Built with
// ThreadSanitizer, two threads writing the driver's copy of the name at once fail the run.
TEST(HostThreads, ProgramNamesSetAndReadOnTwoThreadsStayWhole) {
  ZELK z(quietHost);
  z.setSampleRate(44100.0f);
  z.resume();
  const std::string names[2] = {"FirstThreadName", "Second"};
  std::atomic<int32_t> mixed{0};
  onTwoHostThreadsWhileRendering(z, [&](int32_t t) {
    for (int32_t i = 0; i < kRounds; ++i) {
      z.setProgramName(const_cast<char*>(names[t].c_str()));
      char got[kMaxProgNameLen + 1] = {};
      z.getProgramName(got);
      if (got != names[0] && got != names[1]) ++mixed;
    }
  });
  EXPECT_EQ(mixed.load(), 0);
}

// A running instance whose current program (5, edited) differs from program 0, so a program record
// written over the start of a bank being copied shows; `bank` and `program` are its chunks taken alone.
class HostChunks : public ::testing::Test {
 protected:
  HostChunks() : z(quietHost) {
    z.setSampleRate(44100.0f);
    z.resume();
    z.setProgram(5);
    z.setParameter(0, 1.0f);
    bank = take(false);
    program = take(true);
  }
  // A copy of the calling thread's chunk: the current program's record (`preset`) or the whole bank.
  std::vector<uint8_t> take(bool preset) {
    void* data = nullptr;
    const int32_t size = z.getChunk(&data, preset);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
  }

  ZELK z;
  std::vector<uint8_t> bank;
  std::vector<uint8_t> program;
};

// A bank taken on one thread while the other takes the current program's record: each copy is whole.
// Built with ThreadSanitizer, one buffer written by both calls fails the run.
TEST_F(HostChunks, ChunksTakenOnTwoThreadsAreEachWhole) {
  ASSERT_EQ(bank.size(), 9088u);
  ASSERT_EQ(program.size(), 71u);
  ASSERT_NE(std::vector<uint8_t>(bank.begin(), bank.begin() + 71), program);
  std::atomic<int32_t> torn{0};
  onTwoHostThreadsWhileRendering(z, [&](int32_t t) {
    for (int32_t i = 0; i < kRounds; ++i) {
      if (take(t == 1 && i % 2 == 0) != (t == 1 && i % 2 == 0 ? program : bank)) ++torn;
    }
  });
  EXPECT_EQ(torn.load(), 0);
}

// A host whose thread pool rotates threads asks for chunks from ever new threads: the instance keeps
// no more buffers than its slots, and each thread still reads its own whole chunk.
TEST_F(HostChunks, ChunksAskedByManyThreadsKeepBuffersBoundedAndWhole) {

  // All threads live at once, so each has an id of its own; one at a time takes and reads a chunk.
  constexpr int32_t kThreads = 64;
  std::latch allAsked(kThreads);
  std::mutex oneAtATime;
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> pool;
  for (int32_t t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      {
        const std::lock_guard<std::mutex> hold(oneAtATime);
        const bool preset = t % 2 == 1;
        if (take(preset) != (preset ? program : bank)) ++wrong;
      }
      allAsked.arrive_and_wait();
    });
  }
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(z.instrument().chunkBufferCount(), ZelkInstrument::kChunkSlots);
  EXPECT_GT(z.instrument().chunkBufferCount(), 0);

  // A thread's chunk outlives the chunks of as many other threads as there are other slots: the
  // least recently used buffer is the one reused.
  void* data = nullptr;
  const int32_t size = z.getChunk(&data, false);
  ASSERT_EQ(size, static_cast<int32_t>(bank.size()));
  constexpr int32_t kOthers = ZelkInstrument::kChunkSlots - 1;
  std::latch othersAsked(kOthers);
  std::vector<std::thread> others;
  for (int32_t t = 0; t < kOthers; ++t) {
    others.emplace_back([&] {
      {
        const std::lock_guard<std::mutex> hold(oneAtATime);
        (void)take(true);
      }
      othersAsked.arrive_and_wait();
    });
  }
  for (std::thread& t : others) t.join();
  const auto* bytes = static_cast<const uint8_t*>(data);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), bank) << "another thread's chunk overwrote this one's";
}

}  // namespace
