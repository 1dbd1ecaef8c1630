// The built LV2 bundle in the lilv test host: found by its URI on LV2_PATH, sample-identical to the
// VST 2.4 build for the same events, state saved and restored through lilv, control ports that write
// only what the host changed, and the starter presets.
#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/ProgramChunk.h"
#include "driver/ParameterTable.h"
#include "editor/EditorModel.h"
#include "formats/lv2/Lv2Messages.h"
#include "formats/lv2/Lv2Uris.h"
#include "tests/host/TestHost.h"
#include "tests/lv2/Lv2Host.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPhrase.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFirstControl = 3;
constexpr size_t kRecord = ProgramChunk::kRecordSize;

// The built bundle copied into a fresh folder that alone is on LV2_PATH, so the plug-in is found as a
// host finds an installed one, and its starter bank can come from nowhere but the bundle.
class Lv2Bundle : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(ZELK_LV2_BUNDLE, folder / "ZELK.lv2", fs::copy_options::recursive);
    setenv("LV2_PATH", folder.path().c_str(), 1);
  }
  std::vector<uint8_t> bankOf(Lv2Host& host) {
    auto properties = host.stateProperties();
    return properties[Lv2Uris::kStateBank].value;
  }
  // The starter bank's chunk as the bundle's bank file holds it.
  std::vector<uint8_t> starterBank() {
    std::ifstream in(fs::path(ZELK_LV2_BUNDLE) / "ZELK.fxb", std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kChunkOffset = 160;
    return {file.begin() + kChunkOffset, file.begin() + kChunkOffset + ProgramChunk::kBankSize};
  }
  static std::vector<uint8_t> record(const std::vector<uint8_t>& bank, int32_t program) {
    auto begin = bank.begin() + static_cast<std::ptrdiff_t>(kRecord) * program;
    return {begin, begin + static_cast<std::ptrdiff_t>(kRecord)};
  }

  TempFolder folder;
};

// The normalised VST parameter value that sets the field to port value `value`.
float vstValue(int32_t index, int32_t value) {
  const ParameterTable::Entry* e = ParameterTable::entry(index);
  if (e->kind == ParameterTable::Kind::kNoiseSwitch || e->kind == ParameterTable::Kind::kAmeSwitch) {
    return value != 0 ? 1.0f : 0.0f;
  }
  return (static_cast<float>(value) + 0.5f) / static_cast<float>(e->top);
}

class SameAsVst : public Lv2Bundle, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SameAsVst, PhraseWithPortChangesRendersTheVstBuildsSamples) {
  const int32_t rate = GetParam();
  Lv2Host lv2(Lv2Uris::kPlugin, rate);
  ASSERT_TRUE(lv2.instantiated());
  TestHost vst(TestHost::builtPlugin());
  ASSERT_TRUE(vst.hasEffect());
  vst.start(static_cast<float>(rate), phrase::kMaxBlock);

  phrase::Lcg rng;
  std::vector<phrase::HeldNote> held;
  std::vector<float> l1(phrase::kMaxBlock), r1(phrase::kMaxBlock), l2(phrase::kMaxBlock),
      r2(phrase::kMaxBlock);
  const int32_t total = 3 * rate;
  double energy = 0;
  size_t block = 0;
  for (int32_t done = 0; done < total;) {
    const int32_t frames = std::min(phrase::kBlockSizes[block % phrase::kBlockSizes.size()], total - done);
    // Every third block the host moves two of the current program's parameters.
    if (block % 3 == 1) {
      for (int k = 0; k < 2; ++k) {
        const int32_t index = rng.below(ParameterTable::kCount);
        const int32_t value = rng.below(ParameterTable::entry(index)->top + 1);
        lv2.setControl(kFirstControl + static_cast<uint32_t>(index), static_cast<float>(value));
        vst.setParameter(index, vstValue(index, value));
      }
    }
    ++block;
    std::vector<Lv2Host::MidiMessage> lv2Events;
    std::vector<TestHost::MidiMessage> vstEvents;
    for (const phrase::Event& e : phrase::blockEvents(rng, frames, held)) {
      lv2Events.push_back({e.frame, e.status, e.data1, e.data2});
      vstEvents.push_back({e.frame, e.status, e.data1, e.data2});
    }
    vst.processEvents(vstEvents);
    vst.processReplacing(l1.data(), r1.data(), frames);
    lv2.run(lv2Events, l2.data(), r2.data(), static_cast<uint32_t>(frames));
    const auto bytes = static_cast<size_t>(frames) * sizeof(float);
    ASSERT_EQ(std::memcmp(l1.data(), l2.data(), bytes), 0) << "left differs in the block at frame " << done;
    ASSERT_EQ(std::memcmp(r1.data(), r2.data(), bytes), 0) << "right differs in the block at frame " << done;
    for (int32_t i = 0; i < frames; ++i)
      energy += static_cast<double>(l2[static_cast<size_t>(i)]) * l2[static_cast<size_t>(i)];
    done += frames;
  }
  EXPECT_GT(energy, 1.0) << "the phrase must sound";
}

INSTANTIATE_TEST_SUITE_P(Rates, SameAsVst, ::testing::Values(44100, 48000));

// A faulty host's event stamped before its block is taken at frame 0, one stamped beyond it at the
// block's last frame, as the VST build takes such delta frames: neither holds back what follows.
TEST_F(Lv2Bundle, EventsOutsideTheBlockSoundAtItsEdgesAsInTheVstBuild) {
  constexpr int32_t kBlock = 256;
  constexpr int32_t kBlocks = 16;
  Lv2Host lv2(Lv2Uris::kPlugin, 44100);
  ASSERT_TRUE(lv2.instantiated());
  TestHost vst(TestHost::builtPlugin());
  ASSERT_TRUE(vst.hasEffect());
  vst.start(44100.0f, kBlock);
  std::vector<float> l1(kBlock), r1(kBlock), l2(kBlock), r2(kBlock);
  double energy = 0;
  for (int32_t block = 0; block < kBlocks; ++block) {
    std::vector<Lv2Host::MidiMessage> lv2Events;
    std::vector<TestHost::MidiMessage> vstEvents;
    if (block == 0) {
      lv2Events = {{-100000, 0x90, 60, 100}, {INT32_MAX, 0x91, 67, 100}};
      vstEvents = {{-100000, 0x90, 60, 100}, {INT32_MAX, 0x91, 67, 100}};
    }
    if (block == 1) {
      lv2Events = {{0, 0x92, 72, 100}};
      vstEvents = {{0, 0x92, 72, 100}};
    }
    vst.processEvents(vstEvents);
    vst.processReplacing(l1.data(), r1.data(), kBlock);
    lv2.run(lv2Events, l2.data(), r2.data(), kBlock);
    const size_t bytes = kBlock * sizeof(float);
    ASSERT_EQ(std::memcmp(l1.data(), l2.data(), bytes), 0) << "left differs in block " << block;
    ASSERT_EQ(std::memcmp(r1.data(), r2.data(), bytes), 0) << "right differs in block " << block;
    for (float x : l2) energy += static_cast<double>(x) * x;
  }
  EXPECT_GT(energy, 1.0) << "the notes must sound";
}

TEST_F(Lv2Bundle, NewInstanceStartsWithTheBundlesStarterBankAtProgramZero) {
  Lv2Host host(Lv2Uris::kPlugin, 48000);
  ASSERT_TRUE(host.instantiated());
  auto properties = host.stateProperties();
  EXPECT_EQ(properties[Lv2Uris::kStateBank].type, Lv2Host::map(LV2_ATOM__Chunk));
  EXPECT_EQ(properties[Lv2Uris::kStateBank].value, starterBank());
  const std::vector<uint8_t> zero = {0, 0, 0, 0};
  EXPECT_EQ(properties[Lv2Uris::kStateProgram].type, Lv2Host::map(LV2_ATOM__Int));
  EXPECT_EQ(properties[Lv2Uris::kStateProgram].value, zero);
}

TEST_F(Lv2Bundle, InstantiationNeedsTheUridMapAndAUsableRate) {
  Lv2Host host(Lv2Uris::kPlugin, 48000);
  ASSERT_TRUE(host.found());
  const LV2_Feature* const none[] = {nullptr};
  EXPECT_EQ(lilv_plugin_instantiate(host.plugin(), 48000, none), nullptr);
  Lv2Host absurd(Lv2Uris::kPlugin, 1e12);
  EXPECT_FALSE(absurd.instantiated());
}

// Port values that differ from the starter program 0: TL of M1 and the connection.
constexpr int32_t kTlM1 = ParameterTable::kFirstOperator + ParameterTable::kOpTl;

TEST_F(Lv2Bundle, StateSavedAsTextRestoresIntoAFreshInstanceWithTheSameBankAndOutput) {
  Lv2Host a(Lv2Uris::kPlugin, 44100);
  ASSERT_TRUE(a.instantiated());
  a.render(64);
  a.setControl(kFirstControl + kTlM1, 9);
  a.setControl(kFirstControl + ParameterTable::kCon, 7);
  a.render(64);
  const std::vector<uint8_t> edited = bankOf(a);
  EXPECT_EQ(edited[kTlM1], 9);
  EXPECT_EQ(edited[ParameterTable::kCon], 7);

  Lv2Host::State saved = a.saveState();
  ASSERT_NE(saved, nullptr);
  const std::string text = a.stateText(saved.get());
  Lv2Host b(Lv2Uris::kPlugin, 44100);
  ASSERT_TRUE(b.instantiated());
  EXPECT_NE(bankOf(b), edited);
  Lv2Host::State loaded = b.stateFromText(text);
  ASSERT_NE(loaded, nullptr) << text;
  b.restoreState(loaded.get());
  EXPECT_EQ(bankOf(b), edited);
  EXPECT_EQ(b.control(kFirstControl + kTlM1), 9.0f);
  // The engine runs on between notes (LFO, noise, tick phase): b renders as long as a did.
  b.render(128);

  // Both play the same phrase on the restored instrument alike.
  const std::vector<Lv2Host::MidiMessage> notes = {
      {0, 0x90, 60, 100}, {10, 0x91, 67, 90}, {300, 0x80, 60, 0}};
  std::vector<float> la(512), ra(512), lb(512), rb(512);
  a.run(notes, la.data(), ra.data(), 512);
  b.run(notes, lb.data(), rb.data(), 512);
  EXPECT_EQ(la, lb);
  EXPECT_EQ(ra, rb);
  EXPECT_GT(std::abs(*std::max_element(la.begin(), la.end())), 0.0f);
}

TEST_F(Lv2Bundle, RestoredProgramIsWhereThePortsWriteAndWhatMidiChannelOnePlays) {
  Lv2Host a(Lv2Uris::kPlugin, 44100);
  Lv2Host b(Lv2Uris::kPlugin, 44100);
  Lv2Host fresh(Lv2Uris::kPlugin, 44100);
  ASSERT_TRUE(a.instantiated() && b.instantiated() && fresh.instantiated());
  const int32_t five = 5;
  std::vector<uint8_t> value(sizeof five);
  std::memcpy(value.data(), &five, sizeof five);
  a.restoreProperties({{Lv2Uris::kStateProgram, {Lv2Host::map(LV2_ATOM__Int), value}}});
  a.render(32);
  a.setControl(kFirstControl + kTlM1, 3);
  a.render(32);
  const std::vector<uint8_t> bank = bankOf(a);
  EXPECT_EQ(record(bank, 5)[kTlM1], 3);
  EXPECT_EQ(record(bank, 0), record(starterBank(), 0));

  Lv2Host::State saved = a.saveState();
  b.restoreState(saved.get());
  EXPECT_EQ(b.stateProperties()[Lv2Uris::kStateProgram].value, value);
  EXPECT_EQ(bankOf(b), bank);
  // The engine runs on between notes (LFO, noise, tick phase): all render as long as a did.
  b.render(64);
  fresh.render(64);
  const std::vector<Lv2Host::MidiMessage> note = {{0, 0x90, 64, 100}};
  std::vector<float> l1(1024), r1(1024), l2(1024), r2(1024), l3(1024), r3(1024);
  a.run(note, l1.data(), r1.data(), 1024);
  b.run(note, l2.data(), r2.data(), 1024);
  fresh.run(note, l3.data(), r3.data(), 1024);
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
  EXPECT_NE(l1, l3) << "channel 0 must play program 5, not the fresh instance's program 0";
}

TEST_F(Lv2Bundle, PortsTheHostLeavesAloneNeverOverwriteARestoredTone) {
  Lv2Host a(Lv2Uris::kPlugin, 44100);
  Lv2Host b(Lv2Uris::kPlugin, 44100);
  ASSERT_TRUE(a.instantiated() && b.instantiated());
  a.render(32);
  a.setControl(kFirstControl + kTlM1, 100);
  a.render(32);
  Lv2Host::State saved = a.saveState();
  // b's host shows other port values than the saved ones and keeps them after the restore.
  b.render(32);
  b.setControl(kFirstControl + kTlM1, 50);
  b.render(32);
  b.restoreState(saved.get());
  b.setControl(kFirstControl + kTlM1, 50);
  b.setControl(kFirstControl + ParameterTable::kFl, 0);
  b.render(2048);
  EXPECT_EQ(bankOf(b), bankOf(a));
  // A port the host then moves writes its field, and only that one.
  b.setControl(kFirstControl + ParameterTable::kFl, 6);
  b.render(32);
  std::vector<uint8_t> expected = bankOf(a);
  expected[ParameterTable::kFl] = 6;
  EXPECT_EQ(bankOf(b), expected);
}

TEST_F(Lv2Bundle, PortValuesWriteFieldsInTheirOwnUnits) {
  Lv2Host host(Lv2Uris::kPlugin, 44100);
  ASSERT_TRUE(host.instantiated());
  host.render(32);
  const uint32_t noise = kFirstControl + ParameterTable::kNoiseEn;
  const uint32_t mask = kFirstControl + ParameterTable::kOpMsk;
  const uint32_t wave = kFirstControl + ParameterTable::kWf;
  const uint32_t tl = kFirstControl + kTlM1;
  const struct {
    uint32_t port;
    float value;
    int32_t byte;  // the program record's byte (tone byte) afterwards
  } cases[] = {
      {noise, 1.0f, 1}, {noise, 0.0f, 0},  {mask, 15.0f, 120}, {mask, 8.0f, 64},  {mask, 2.6f, 24},
      {wave, 3.0f, 3},  {tl, 127.0f, 127}, {tl, 64.4f, 64},    {tl, 300.0f, 127}, {tl, -5.0f, 0},
  };
  for (const auto& c : cases) {
    host.setControl(c.port, c.value);
    host.render(16);
    EXPECT_EQ(bankOf(host)[c.port - kFirstControl], c.byte) << "port " << c.port << " value " << c.value;
  }
}

TEST_F(Lv2Bundle, PresetsAreTheStarterTonesAndOneSetsTheCurrentProgramsTone) {
  Lv2Host host(Lv2Uris::kPlugin, 44100);
  ASSERT_TRUE(host.instantiated());
  const std::vector<uint8_t> starter = starterBank();
  std::set<std::string> expected;
  for (int32_t p = 0; p < 32; ++p)
    expected.insert(reinterpret_cast<const char*>(&starter[p * kRecord + ProgramChunk::kNameOffset]));
  const std::vector<Lv2Host::Preset> presets = host.presets();
  std::set<std::string> labels;
  std::string bellUri;
  for (const auto& p : presets) {
    labels.insert(p.label);
    if (p.label == "Bell EP") bellUri = p.uri;
  }
  EXPECT_EQ(presets.size(), 32u);
  EXPECT_EQ(labels, expected);
  ASSERT_FALSE(bellUri.empty());

  host.render(32);
  ASSERT_TRUE(host.applyPreset(bellUri));
  host.render(32);
  const std::vector<uint8_t> bank = bankOf(host);
  // Program 0 now holds tone 1 of the starter bank, name included; the others are untouched.
  EXPECT_EQ(record(bank, 0), record(starter, 1));
  EXPECT_EQ(record(bank, 1), record(starter, 1));
  EXPECT_EQ(record(bank, 2), record(starter, 2));
  EXPECT_EQ(host.control(kFirstControl + kTlM1), static_cast<float>(record(starter, 1)[kTlM1]));
}

// What a UI would send and hear, without one: the messages on the control and notify ports.
class Lv2Messaging : public Lv2Bundle {
 protected:
  void SetUp() override {
    Lv2Bundle::SetUp();
    made = std::make_unique<Lv2Host>(Lv2Uris::kPlugin, 44100);
  }
  void post(const std::function<bool(Lv2Messages&)>& write) {
    std::vector<uint8_t> buffer(16384);
    lv2_atom_forge_set_buffer(&messages.forge(), buffer.data(), buffer.size());
    ASSERT_TRUE(write(messages));
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
    host().postMessage(atom, lv2_atom_total_size(atom));
  }
  // The recorder state in the last Tone notification; false when there was none.
  bool lastToneSaysRecording(bool& recording) {
    for (auto it = host().notified.rbegin(); it != host().notified.rend(); ++it) {
      const auto* atom = reinterpret_cast<const LV2_Atom*>(it->data());
      if (messages.typeOf(atom) != messages.urids().tone) continue;
      return messages.boolean(reinterpret_cast<const LV2_Atom_Object*>(atom), messages.urids().recording,
                              recording);
    }
    return false;
  }
  // The result in the last LogSaved notification; -1 when there was none.
  int32_t lastSaveResult() {
    for (auto it = host().notified.rbegin(); it != host().notified.rend(); ++it) {
      const auto* atom = reinterpret_cast<const LV2_Atom*>(it->data());
      if (messages.typeOf(atom) != messages.urids().logSaved) continue;
      int32_t result = -1;
      messages.integer(reinterpret_cast<const LV2_Atom_Object*>(atom), messages.urids().result, result);
      return result;
    }
    return -1;
  }
  // A finished recording with a note in it.
  void record(Lv2Host& h) {
    std::vector<float> l(256), r(256);
    h.run({{0, 0xB0, 119, 127}, {10, 0x90, 60, 100}}, l.data(), r.data(), 256);
    h.run({{100, 0xB0, 119, 0}}, l.data(), r.data(), 256);
  }
  std::unique_ptr<Lv2Host> made;  // after the bundle is on LV2_PATH
  Lv2Host& host() { return *made; }
  Lv2Messages messages{Lv2Host::uridMap()};
};

TEST_F(Lv2Messaging, TheFirstBlockTellsTheToneAndTheBankAndToneGetAsksAgain) {
  ASSERT_TRUE(host().instantiated());
  host().render(32);
  EXPECT_EQ(host().notifications, (std::vector<std::string>{Lv2Uris::kTone, Lv2Uris::kBank}));
  host().notifications.clear();
  host().render(32);
  EXPECT_TRUE(host().notifications.empty()) << "nothing changed";
  post([](Lv2Messages& m) { return m.writeBare(m.urids().toneGet); });
  host().render(32);
  EXPECT_EQ(host().notifications, (std::vector<std::string>{Lv2Uris::kTone, Lv2Uris::kBank}));
  ASSERT_FALSE(host().notified.empty());
  // The bank message holds the plug-in's bank.
  const auto* bank = reinterpret_cast<const LV2_Atom_Object*>(host().notified.back().data());
  const std::span<const uint8_t> bytes = messages.chunk(bank, messages.urids().bankChunk);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), starterBank());
}

TEST_F(Lv2Messaging, RecorderStateReachesTheUiAndItsFinishRequestEndsTheRecording) {
  ASSERT_TRUE(host().instantiated());
  std::vector<float> l(256), r(256);
  host().run({{0, 0xB0, 119, 127}, {10, 0x90, 60, 100}}, l.data(), r.data(), 256);
  bool recording = false;
  ASSERT_TRUE(lastToneSaysRecording(recording));
  EXPECT_TRUE(recording);
  post([](Lv2Messages& m) { return m.writeBare(m.urids().recordingFinish); });
  host().render(256);
  ASSERT_TRUE(lastToneSaysRecording(recording));
  EXPECT_FALSE(recording);
}

// The UI sends a path; the plug-in's worker writes the log there (the name's extension picks the
// format) and the result comes back on the notify port.
TEST_F(Lv2Messaging, ASaveRequestIsWrittenByTheWorkerAndItsResultReachesTheUi) {
  ASSERT_TRUE(host().instantiated());
  const auto canSave = [this] {
    for (auto it = host().notified.rbegin(); it != host().notified.rend(); ++it) {
      const auto* atom = reinterpret_cast<const LV2_Atom*>(it->data());
      if (messages.typeOf(atom) != messages.urids().tone) continue;
      bool value = false;
      EXPECT_TRUE(
          messages.boolean(reinterpret_cast<const LV2_Atom_Object*>(atom), messages.urids().canSave, value));
      return value;
    }
    return false;
  };
  host().render(32);
  EXPECT_FALSE(canSave());
  record(host());
  EXPECT_TRUE(canSave()) << "a finished log with writes in it";

  TempFolder files;
  struct Case {
    fs::path path;
    EditorModel::LogSaveResult result;
    const char* magic;
  };
  const Case cases[] = {
      {files / "log.vgm", EditorModel::LogSaveResult::kSaved, "Vgm "},
      {files / "log.s98", EditorModel::LogSaveResult::kSaved, "S983"},
      {files / "missing" / "log.vgm", EditorModel::LogSaveResult::kCannotCreate, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = c.path.string();
    post([&path](Lv2Messages& m) { return m.writeSaveLog(path); });
    host().notified.clear();
    host().render(32);  // the request, and the worker after the block
    host().render(32);  // the answer
    EXPECT_EQ(lastSaveResult(), static_cast<int32_t>(c.result));
    if (c.result == EditorModel::LogSaveResult::kSaved) {
      EXPECT_EQ(TempFolder::read(c.path).substr(0, 4), c.magic);
    } else {
      EXPECT_FALSE(fs::exists(c.path));
    }
  }
}

// A host without a worker: the plug-in writes no file on its audio thread and says so.
TEST_F(Lv2Messaging, WithoutAWorkerASaveRequestWritesNothingAndFails) {
  made = std::make_unique<Lv2Host>(Lv2Uris::kPlugin, 44100, false);
  ASSERT_TRUE(host().instantiated());
  record(host());
  TempFolder files;
  const std::string path = (files / "log.vgm").string();
  post([&path](Lv2Messages& m) { return m.writeSaveLog(path); });
  host().notified.clear();
  host().render(32);
  EXPECT_EQ(lastSaveResult(), static_cast<int32_t>(EditorModel::LogSaveResult::kCannotCreate));
  EXPECT_FALSE(fs::exists(files / "log.vgm"));
}

TEST_F(Lv2Messaging, PanicFromTheUiSilencesASoundingNote) {
  ASSERT_TRUE(host().instantiated());
  Lv2Host twin(Lv2Uris::kPlugin, 44100);
  std::vector<float> l(512), r(512);
  host().run({{0, 0x90, 60, 100}}, l.data(), r.data(), 512);
  twin.run({{0, 0x90, 60, 100}}, l.data(), r.data(), 512);
  post([](Lv2Messages& m) { return m.writeBare(m.urids().panic); });
  host().render(4096);
  const Lv2Host::Stereo silenced = host().render(512);
  const Lv2Host::Stereo held = twin.render(4096 + 512);
  double quiet = 0, loud = 0;
  for (size_t i = 0; i < 512; ++i) {
    quiet += std::abs(silenced.left[i]);
    loud += std::abs(held.left[4096 + i]);
  }
  EXPECT_GT(loud, 1.0);
  EXPECT_LT(quiet, loud / 100);
}

TEST_F(Lv2Messaging, ABankFromTheUiReplacesTheBankAndTellsTheHostItsStateChanged) {
  ASSERT_TRUE(host().instantiated());
  host().render(32);
  std::vector<uint8_t> bank = starterBank();
  bank[kTlM1] = 77;
  post([&bank](Lv2Messages& m) { return m.writeBank(bank); });
  host().notifications.clear();
  host().render(32);
  EXPECT_EQ(bankOf(host()), bank);
  EXPECT_NE(std::find(host().notifications.begin(), host().notifications.end(),
                      std::string("http://lv2plug.in/ns/ext/state#StateChanged")),
            host().notifications.end());
  // A bank of the wrong size changes nothing.
  post([&bank](Lv2Messages& m) { return m.writeBank(std::span<const uint8_t>(bank).first(100)); });
  host().render(32);
  EXPECT_EQ(bankOf(host()), bank);
}

}  // namespace
