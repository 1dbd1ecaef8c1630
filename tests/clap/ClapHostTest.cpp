// ZELK.clap loaded by the in-repo CLAP host as hosts load it, compared with the VST 2.4 build where
// both formats must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "formats/clap/ClapState.h"
#include "tests/host/ClapHost.h"
#include "tests/host/PluginLibrary.h"
#include "tests/host/TestHost.h"
#include "tests/support/AudioMeasure.h"
#include "tests/support/TestPhrase.h"

namespace {
// Number of parameters the CLAP build must report; it is also the first id past the end, which the
// refusal tests use.
constexpr uint32_t kParams = 55;
// Index of the operator-mask parameter. In the VST program record this field is stored shifted
// left by 3 (see the record write below), and its top value 15 turns all four operators on.
constexpr int32_t kOpMsk = 10;
// Size of one VST program record from getChunk(true). The parameter test writes parameter i into
// byte i, so the first kParams bytes are the fields.
constexpr int32_t kRecordSize = 71;

// Compares bit patterns with memcmp, not ==, so -0.0 against 0.0 or any NaN counts as a
// difference. The size check comes first so memcmp never reads past the shorter vector.
bool sameSamples(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The first frame where two renders differ, or their length.
size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // When one render is a prefix of the other, the result is the shorter length.
  size_t i = 0;
  while (i < a.size() && i < b.size() && std::memcmp(&a[i], &b[i], sizeof(float)) == 0) ++i;
  return i;
}

// A state holding `bank` with `program` current, as ZELK.clap writes it.
std::vector<uint8_t> stateOf(int32_t program, const std::vector<uint8_t>& bank) {
  return ClapState::compose(program, bank);
}

// Programs 0..phrase::kTones-1 get random parameter values through the VST build; program 0 is
// current afterwards.
void setTones(TestHost& host, phrase::Lcg& rng) {
  // The rng draws here come from the same generator that renderPhrase then uses for events.
  // Changing the number of parameters or programs therefore also changes the phrase.
  for (int32_t program = 0; program < phrase::kTones; ++program) {
    host.setProgram(program);
    for (int32_t index = 0; index < host.effect()->numParams; ++index) host.setParameter(index, rng.unit());
  }
  // Program 0 must be current because renderPhrase composes the CLAP state with program 0 as its
  // current program.
  host.setProgram(0);
}

// One phrase event as the CLAP host sends it: raw MIDI, or notes as CLAP note events.
ClapHost::Event clapEvent(const phrase::Event& m, uint32_t time, bool clapNotes) {
  // Splits the status byte into command and channel, e.g. 0x93 gives command 0x90 and channel 3.
  const uint8_t command = m.status & 0xF0;
  const auto channel = static_cast<int16_t>(m.status & 0x0F);
  // Scales MIDI velocity 0..127 to CLAP's 0..1, e.g. 127 gives 1.0 and 64 gives about 0.504.
  if (clapNotes && command == phrase::kNoteOn)
    return ClapHost::noteOn(time, channel, m.data1, m.data2 / 127.0);
  if (clapNotes && command == phrase::kNoteOff) return ClapHost::noteOff(time, channel, m.data1);
  // Every other message, and notes when clapNotes is false, goes through as the raw three MIDI
  // bytes.
  return ClapHost::midi(time, m.status, m.data1, m.data2);
}

// Holds the two outputs of one phrase, each in its own host's Stereo type.
struct BothRenders {
  TestHost::Stereo vst;
  ClapHost::Stereo clap;
};

// The phrase through both formats: VST tones set by parameters, the CLAP build given the same bank
// as its state; the same events block by block.
BothRenders renderPhrase(float rate, const std::vector<int32_t>& blocks, bool clapNotes, int32_t frames) {
  BothRenders out;
  TestHost vst(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
  ClapHost clap(ClapHost::builtPlugin());
  // A helper that returns a value cannot use gtest's ASSERT macros, so it throws; gtest reports
  // the exception as a test failure.
  if (!vst.hasEffect() || clap.plugin() == nullptr) throw std::runtime_error("cannot load the plug-ins");
  phrase::Lcg rng;
  vst.start(rate, phrase::kMaxBlock);
  setTones(vst, rng);
  // The bank is read after setTones so the CLAP build gets exactly the tones the VST build holds,
  // and the state is loaded before activation.
  if (!clap.loadState(stateOf(0, vst.getChunk(false)))) throw std::runtime_error("state refused");
  if (!clap.start(rate, phrase::kMaxBlock)) throw std::runtime_error("activation refused");

  out.vst.left.resize(frames);
  out.vst.right.resize(frames);
  out.clap.left.resize(frames);
  out.clap.right.resize(frames);
  std::vector<phrase::HeldNote> held;
  size_t block = 0;
  for (int32_t done = 0; done < frames;) {
    // Block sizes cycle through `blocks`, and the last block is cut to what remains. For example,
    // {1, 7, 300} over 88200 frames gives 1, 7, 300, 1, 7, ... with the final block trimmed.
    const int32_t n = std::min(blocks[block++ % blocks.size()], frames - done);
    std::vector<TestHost::MidiMessage> midi;
    std::vector<ClapHost::Event> events;
    // One event list per block, drawn from the shared rng with `held` carrying the sounding notes
    // across blocks, feeds both hosts, so they differ only in format.
    for (const phrase::Event& m : phrase::blockEvents(rng, n, held)) {
      midi.push_back({m.frame, m.status, m.data1, m.data2});
      events.push_back(clapEvent(m, static_cast<uint32_t>(m.frame), clapNotes));
    }
    // The VST host gets its events before each processReplacing call, as VST 2.4 hosts deliver
    // them.
    vst.processEvents(midi);
    vst.processReplacing(out.vst.left.data() + done, out.vst.right.data() + done, n);
    // Both hosts render the same block at the same offset, so frame i of each output is
    // comparable.
    clap.process(out.clap.left.data() + done, out.clap.right.data() + done, static_cast<uint32_t>(n), events);
    done += n;
  }
  return out;
}

using PhraseCase = std::tuple<float, std::vector<int32_t>, bool>;
// Each case is a sample rate, a cycle of block sizes, and whether notes go to the CLAP build as
// CLAP note events instead of raw MIDI.
class ClapPhrase : public testing::TestWithParam<PhraseCase> {};

TEST_P(ClapPhrase, SamplesEqualTheVstBuildBitForBit) {
  const auto& [rate, blocks, clapNotes] = GetParam();
  // Two seconds of audio, e.g. 44100 Hz gives 88200 frames.
  const BothRenders r = renderPhrase(rate, blocks, clapNotes, static_cast<int32_t>(rate) * 2);
  // A silent render would make the equality checks pass trivially, so audible output is required
  // first.
  ASSERT_GT(audio::rms(r.vst.left, 0, r.vst.left.size()), 1e-4) << "the phrase renders as silence";
  EXPECT_TRUE(sameSamples(r.vst.left, r.clap.left))
      << "left differs from frame " << firstDifference(r.vst.left, r.clap.left);
  EXPECT_TRUE(sameSamples(r.vst.right, r.clap.right))
      << "right differs from frame " << firstDifference(r.vst.right, r.clap.right);
}

// Copies phrase::kBlockSizes into a vector so it fits the tuple's block list.
const std::vector<int32_t> kUneven(phrase::kBlockSizes.begin(), phrase::kBlockSizes.end());
// Covers both rates with both note dialects over the uneven cycle, plus one fixed size of 32, one
// of 1024, and a cycle containing single-frame blocks.
INSTANTIATE_TEST_SUITE_P(
    RatesBlocksAndDialects, ClapPhrase,
    testing::Values(PhraseCase{44100.0f, kUneven, false}, PhraseCase{44100.0f, kUneven, true},
                    PhraseCase{48000.0f, kUneven, false}, PhraseCase{48000.0f, kUneven, true},
                    PhraseCase{44100.0f, {32}, true}, PhraseCase{48000.0f, {1024}, false},
                    PhraseCase{48000.0f, {1, 7, 300}, true}));

TEST(ClapEntry, FactoryOffersOneInstrumentUnderOurId) {
  PluginLibrary library(ClapHost::builtPlugin());
  // Reads the exported clap_entry symbol from the library directly, so the entry is exercised
  // without ClapHost's own loading.
  const auto* entry = static_cast<const clap_plugin_entry*>(library.symbol("clap_entry"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->clap_version.major, 1u);
  const std::string path = ClapHost::builtPlugin();
  // init may come twice; each deinit pairs with one.
  ASSERT_TRUE(entry->init(path.c_str()));
  // The second init is matched by the deinit at the end of the test, after the factory has been
  // used.
  ASSERT_TRUE(entry->init(path.c_str()));
  entry->deinit();
  // Asking for a factory the plug-in does not offer gives null.
  EXPECT_EQ(entry->get_factory("clap.preset-discovery-factory/2"), nullptr);
  const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(factory->get_plugin_count(factory), 1u);
  // Index 1 is past the single plug-in, so no descriptor comes back.
  EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
  const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->id, "fm.zelk.zelk-fm");
  EXPECT_STREQ(d->name, "ZELK FM");
  std::vector<std::string> features;
  // The features array ends with a null pointer.
  for (const char* const* f = d->features; *f != nullptr; ++f) features.emplace_back(*f);
  EXPECT_EQ(features, (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));

  clap_host host{};
  host.clap_version = CLAP_VERSION;
  host.name = "h";
  host.version = "1";
  // An id other than the plug-in's own is refused.
  EXPECT_EQ(factory->create_plugin(factory, &host, "com.other.plugin"), nullptr);
  // Lowering the host's CLAP version to 0.9.0 must make the same id refused.
  host.clap_version = clap_version{0, 9, 0};
  EXPECT_EQ(factory->create_plugin(factory, &host, d->id), nullptr) << "a 0.x host is not compatible";
  entry->deinit();
}

TEST(ClapExtensions, PortsLatencyAndRender) {
  ClapHost host(ClapHost::builtPlugin());
  ASSERT_NE(host.plugin(), nullptr);
  const auto* audio = host.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
  ASSERT_NE(audio, nullptr);
  // The plug-in has no audio input and exactly one output port.
  EXPECT_EQ(audio->count(host.plugin(), true), 0u);
  ASSERT_EQ(audio->count(host.plugin(), false), 1u);
  clap_audio_port_info port{};
  ASSERT_TRUE(audio->get(host.plugin(), 0, false, &port));
  EXPECT_EQ(port.channel_count, 2u);
  EXPECT_STREQ(port.port_type, CLAP_PORT_STEREO);
  EXPECT_EQ(port.flags & CLAP_AUDIO_PORT_IS_MAIN, CLAP_AUDIO_PORT_IS_MAIN);
  // The output is not paired with any input for in-place processing.
  EXPECT_EQ(port.in_place_pair, CLAP_INVALID_ID);
  // Input port 0 does not exist, so get fails.
  EXPECT_FALSE(audio->get(host.plugin(), 0, true, &port));

  const auto* notes = host.extension<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
  ASSERT_NE(notes, nullptr);
  // Notes go the other way: no note outputs and exactly one note input.
  EXPECT_EQ(notes->count(host.plugin(), false), 0u);
  ASSERT_EQ(notes->count(host.plugin(), true), 1u);
  clap_note_port_info info{};
  ASSERT_TRUE(notes->get(host.plugin(), 0, true, &info));
  EXPECT_EQ(info.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
  EXPECT_EQ(info.preferred_dialect, CLAP_NOTE_DIALECT_MIDI);

  const auto* latency = host.extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
  ASSERT_NE(latency, nullptr);
  // Latency and render mode are queried after activation.
  ASSERT_TRUE(host.start(44100.0, 512));
  EXPECT_EQ(latency->get(host.plugin()), 0u);
  const auto* render = host.extension<clap_plugin_render>(CLAP_EXT_RENDER);
  ASSERT_NE(render, nullptr);
  EXPECT_TRUE(render->set(host.plugin(), CLAP_RENDER_OFFLINE));
  // An extension id the plug-in does not know gives null.
  EXPECT_EQ(host.extension<void>("clap.surround/4"), nullptr);
}

// Parameter values are the fields' own integers; every value's text is the VST build's display text
// for that field value, and reads back to the value.
TEST(ClapParameters, InfoValuesAndTextsMatchTheVstBuild) {
  ClapHost clap(ClapHost::builtPlugin());
  TestHost vst(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
  ASSERT_NE(clap.plugin(), nullptr);
  ASSERT_TRUE(vst.hasEffect());
  ASSERT_EQ(clap.paramCount(), kParams);
  // One program record from the VST build; its bytes are rewritten below to set one field at a
  // time.
  std::vector<uint8_t> record = vst.getChunk(true);
  ASSERT_EQ(record.size(), static_cast<size_t>(kRecordSize));
  for (uint32_t i = 0; i < kParams; ++i) {
    const clap_param_info info = clap.paramInfo(i);
    EXPECT_EQ(info.id, i);
    EXPECT_EQ(std::string(info.name), vst.parameterName(static_cast<int32_t>(i)));
    // Every parameter must be stepped and automatable.
    EXPECT_NE(info.flags & CLAP_PARAM_IS_STEPPED, 0u);
    EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_GE(info.default_value, info.min_value);
    EXPECT_LE(info.default_value, info.max_value);
    // The maximum must be a whole number, so each integer from 0 to top is a valid value.
    const auto top = static_cast<int32_t>(info.max_value);
    EXPECT_EQ(static_cast<double>(top), info.max_value);
    for (int32_t v = 0; v <= top; ++v) {
      // The VST build's field set to v through a program record (its tone bytes).
      record[i] = static_cast<uint8_t>(static_cast<int32_t>(i) == kOpMsk ? v << 3 : v);
      // setChunk returns 1 when the VST build accepts the record.
      ASSERT_EQ(vst.setChunk(record, true), 1);
      const std::string shown = vst.parameterDisplay(static_cast<int32_t>(i));
      ASSERT_EQ(clap.valueToText(i, v), shown) << info.name << " at " << v;
      double back = -1.0;
      // An empty display text may fail to parse, so the read-back check applies only to non-empty
      // texts.
      ASSERT_TRUE(clap.textToValue(i, shown, back) || shown.empty()) << info.name << " from " << shown;
      if (!shown.empty()) {
        EXPECT_EQ(back, v) << info.name << " from " << shown;
      }
    }
    // Each field goes back to 0 before the next is tested, so only one field differs from the
    // all-zero record at a time.
    record[i] = 0;
    ASSERT_EQ(vst.setChunk(record, true), 1);
  }
  // Spot checks of ranges and enum flags, e.g. the mask at id 10 runs to 15 and M1-TL at id 11
  // runs to 127.
  struct {
    uint32_t id;
    double max;
    bool isEnum;
  } const kRanges[] = {{0, 7, false},   {4, 31, false},   {5, 1, true},  {6, 255, false}, {9, 3, true},
                       {10, 15, false}, {11, 127, false}, {21, 1, true}, {54, 1, true}};
  for (const auto& r : kRanges) {
    const clap_param_info info = clap.paramInfo(r.id);
    EXPECT_EQ(info.max_value, r.max) << info.name;
    EXPECT_EQ((info.flags & CLAP_PARAM_IS_ENUM) != 0, r.isEnum) << info.name;
  }
  // Operator parameters come in blocks of 11 starting at 11: M1 from 11 and C1 from 22.
  EXPECT_STREQ(clap.paramInfo(11).module, "M1");
  EXPECT_STREQ(clap.paramInfo(22).module, "C1");
}

TEST(ClapParameters, TextsAreBoundedAndForeignTextsRefused) {
  ClapHost clap(ClapHost::builtPlugin());
  ASSERT_NE(clap.plugin(), nullptr);
  // The third argument is the buffer size. Three bytes hold two characters and the terminator, so
  // the text is cut to "No", while five bytes hold "C2M2" whole.
  EXPECT_EQ(clap.valueToText(9, 3, 3), "No");
  EXPECT_EQ(clap.valueToText(10, 15, 5), "C2M2");
  // 126.9 truncates to 126, shown as 7E.
  EXPECT_EQ(clap.valueToText(11, 126.9), "7E") << "stepped values truncate";
  // 500 is clamped to the maximum 127, shown as 7F.
  EXPECT_EQ(clap.valueToText(11, 500), "7F") << "held to the range";
  double v = -1.0;
  // Surrounding spaces are ignored and lower-case hex is accepted.
  EXPECT_TRUE(clap.textToValue(11, " 7f ", v));
  EXPECT_EQ(v, 127);
  EXPECT_TRUE(clap.textToValue(4, "0a", v)) << "hexadecimal beyond the display's own form";
  EXPECT_EQ(v, 10);
  EXPECT_TRUE(clap.textToValue(10, "C2C1", v));
  EXPECT_EQ(v, 10);
  EXPECT_TRUE(clap.textToValue(9, "noise", v));
  EXPECT_EQ(v, 3);
  // Hex 80 is 128, one past M1-TL's maximum of 127.
  EXPECT_FALSE(clap.textToValue(11, "80", v)) << "TL stops at 7F";
  EXPECT_FALSE(clap.textToValue(11, "zz", v));
  EXPECT_FALSE(clap.textToValue(5, "maybe", v));
  // kParams is one past the last id, so no text is parsed for it.
  EXPECT_FALSE(clap.textToValue(kParams, "00", v));
  const auto* params = clap.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  char text[8];
  // The raw extension call also refuses an unknown id and a NaN value.
  EXPECT_FALSE(params->value_to_text(clap.plugin(), kParams, 0, text, sizeof text));
  EXPECT_FALSE(params->value_to_text(clap.plugin(), 0, std::nan(""), text, sizeof text));
}

// A tone made audible on MIDI channel 0: all four operators carriers, full level, fast attack.
std::vector<ClapHost::Event> loudTone() {
  // Parameter 0 goes to its top value 7 and the operator mask to 15.
  std::vector<ClapHost::Event> e = {ClapHost::paramValue(0, 0, 7), ClapHost::paramValue(0, kOpMsk, 15)};
  for (uint32_t op = 0; op < 4; ++op) {
    // Operator op's block starts at 11 + 11 * op; offsets 0, 1 and 7 are TL, AR and MUL, as noted
    // beside them.
    const uint32_t base = 11 + 11 * op;
    e.push_back(ClapHost::paramValue(0, base + 0, 0));   // TL
    e.push_back(ClapHost::paramValue(0, base + 1, 31));  // AR
    e.push_back(ClapHost::paramValue(0, base + 7, 1));   // MUL
  }
  return e;
}

std::vector<ClapHost::Event> attackRates(uint32_t time, double rate) {
  std::vector<ClapHost::Event> e;
  // 12 + 11 * op is offset 1 of each operator block, the AR field set by loudTone.
  for (uint32_t op = 0; op < 4; ++op) e.push_back(ClapHost::paramValue(time, 12 + 11 * op, rate));
  return e;
}

ClapHost::Stereo renderOneBlock(std::vector<ClapHost::Event> events, uint32_t frames) {
  ClapHost host(ClapHost::builtPlugin());
  if (host.plugin() == nullptr || !host.start(48000.0, frames)) throw std::runtime_error("no plug-in");
  // Flushing the tone before rendering means it is in place before the first event of the block.
  host.flush(loudTone());
  return host.render(frames, frames, events);
}

// The attack rate counts at key-on: a note that starts at frame k takes an event at k, one that
// started a frame earlier keeps the old rate. So the value holds from exactly its frame.
TEST(ClapParameters, AValueEventTakesEffectAtItsFrame) {
  constexpr uint32_t kFrames = 1024;
  constexpr uint32_t kAt = 300;
  // AR 0 arrives at frame 300 together with the note-on, so that note starts with attack rate 0.
  std::vector<ClapHost::Event> silencedFromK = attackRates(kAt, 0);
  silencedFromK.push_back(ClapHost::noteOn(kAt, 0, 69, 1.0));
  // Here the note starts at frame 299, one frame before AR 0 arrives at 300.
  std::vector<ClapHost::Event> startedBeforeK = {ClapHost::noteOn(kAt - 1, 0, 69, 1.0)};
  for (const auto& e : attackRates(kAt, 0)) startedBeforeK.push_back(e);

  const ClapHost::Stereo silenced = renderOneBlock(silencedFromK, kFrames);
  const ClapHost::Stereo sounding = renderOneBlock(startedBeforeK, kFrames);
  EXPECT_LT(audio::rms(silenced.left, 0, kFrames), 1e-6) << "a note at frame k plays the value of frame k";
  // Measured from kAt on, where the earlier note is still sounding.
  EXPECT_GT(audio::rms(sounding.left, kAt, kFrames), 1e-2) << "a note before frame k plays the older value";
}

// A value event splits the block where it lies: the same as a VST host rendering up to frame k,
// setting the parameter and rendering the rest.
TEST(ClapParameters, AValueInsideABlockEqualsTheVstBuildWithTheBlockSplitThere) {
  constexpr int32_t kBlock = 1024;
  constexpr int32_t kFrames = 4 * kBlock;
  constexpr int32_t kAt = 777;
  constexpr int32_t kTl = 11;  // M1-TL, applied to the sounding note at the next tick
  TestHost vst(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
  ClapHost clap(ClapHost::builtPlugin());
  ASSERT_TRUE(vst.hasEffect());
  ASSERT_NE(clap.plugin(), nullptr);
  // The VST build is started before its bank is read, so the CLAP state matches the running VST
  // tones.
  vst.start(48000.0f, kBlock);
  ASSERT_TRUE(clap.loadState(stateOf(0, vst.getChunk(false))));
  ASSERT_TRUE(clap.start(48000.0, kBlock));
  // All four operators on: M1 modulates the chain of connection 0, so its level changes the sound.
  clap.flush({ClapHost::paramValue(0, kOpMsk, 15)});
  // The normalized value 1.0 is the field's top value, 15 here, matching the CLAP flush; likewise
  // 1.0 on M1-TL below matches 127.
  vst.setParameter(kOpMsk, 1.0f);

  TestHost::Stereo v;
  v.left.resize(kFrames);
  v.right.resize(kFrames);
  vst.processEvents({{0, 0x90, 60, 100}});
  // Renders up to frame 777, sets M1-TL, then renders the rest of the first block, which is the
  // VST form of an event at frame 777.
  vst.processReplacing(v.left.data(), v.right.data(), kAt);
  vst.setParameter(kTl, 1.0f);
  vst.processEvents({});
  vst.processReplacing(v.left.data() + kAt, v.right.data() + kAt, kBlock - kAt);
  for (int32_t done = kBlock; done < kFrames; done += kBlock) {
    vst.processEvents({});
    vst.processReplacing(v.left.data() + done, v.right.data() + done, kBlock);
  }

  // The CLAP build gets the note at frame 0 and M1-TL = 127 at frame 777, inside the first of four
  // 1024-frame blocks.
  const ClapHost::Stereo c =
      clap.render(kFrames, kBlock, {ClapHost::midi(0, 0x90, 60, 100), ClapHost::paramValue(kAt, kTl, 127)});
  EXPECT_TRUE(sameSamples(v.left, c.left)) << "differs from frame " << firstDifference(v.left, c.left);
  EXPECT_TRUE(sameSamples(v.right, c.right));

  // A third instance with M1-TL left at 0 shows where the change first alters the output.
  ClapHost unchanged(ClapHost::builtPlugin());
  ASSERT_TRUE(unchanged.loadState(stateOf(0, vst.getChunk(false))));
  ASSERT_TRUE(unchanged.start(48000.0, kBlock));
  unchanged.flush({ClapHost::paramValue(0, kOpMsk, 15), ClapHost::paramValue(0, kTl, 0)});
  const ClapHost::Stereo u = unchanged.render(kFrames, kBlock, {ClapHost::midi(0, 0x90, 60, 100)});
  const size_t differs = firstDifference(u.left, c.left);
  // The first difference must lie at or after frame 777.
  EXPECT_GE(differs, static_cast<size_t>(kAt)) << "nothing changes before frame k";
  EXPECT_LT(differs, static_cast<size_t>(kFrames)) << "the value changes the sound";
}

TEST(ClapState, RoundTripsByteForByteThroughStreamsOfAnyStep) {
  ClapHost first(ClapHost::builtPlugin());
  ASSERT_NE(first.plugin(), nullptr);
  ASSERT_TRUE(first.start(44100.0, 256));
  // Program change to 5 on MIDI channel 0 before the values below are set.
  first.render(256, 256, {ClapHost::midi(0, 0xC0, 5, 0)});  // program 5 on MIDI channel 0 and the host
  first.flush(
      {ClapHost::paramValue(0, 11, 99), ClapHost::paramValue(0, 9, 2), ClapHost::paramValue(0, 5, 1)});
  std::vector<uint8_t> saved;
  ASSERT_TRUE(first.saveState(saved));
  std::vector<uint8_t> inSteps;
  // Saving through 3-byte writes must yield the same bytes as one write.
  ASSERT_TRUE(first.saveState(inSteps, 3));
  EXPECT_EQ(inSteps, saved);

  // Streams that deliver 1, 5 or 4096 bytes per read, or all at once with SIZE_MAX.
  for (size_t step : {size_t{1}, size_t{5}, size_t{4096}, SIZE_MAX}) {
    ClapHost second(ClapHost::builtPlugin());
    ASSERT_NE(second.plugin(), nullptr);
    ASSERT_TRUE(second.loadState(saved, step)) << "step " << step;
    std::vector<uint8_t> again;
    ASSERT_TRUE(second.saveState(again, 7));
    EXPECT_EQ(again, saved) << "step " << step;
    EXPECT_EQ(second.paramValue(11), 99);
    EXPECT_EQ(second.paramValue(9), 2);
    EXPECT_EQ(second.paramValue(5), 1);
    // valueRescans counts the host's value rescans after each load.
    EXPECT_EQ(second.valueRescans, 1) << "the host reads the loaded values again";
  }
  // The same instrument: both play a phrase alike.
  ClapHost a(ClapHost::builtPlugin());
  ClapHost b(ClapHost::builtPlugin());
  ASSERT_TRUE(a.loadState(saved));
  ASSERT_TRUE(b.loadState(saved, 2));
  ASSERT_TRUE(a.start(48000.0, 128));
  ASSERT_TRUE(b.start(48000.0, 128));
  const std::vector<ClapHost::Event> notes = {ClapHost::noteOn(10, 0, 64, 0.8),
                                              ClapHost::midi(500, 0x91, 67, 90)};
  const ClapHost::Stereo ra = a.render(4096, 128, notes);
  const ClapHost::Stereo rb = b.render(4096, 128, notes);
  EXPECT_GT(audio::rms(ra.left, 0, ra.left.size()), 1e-3);
  EXPECT_TRUE(sameSamples(ra.left, rb.left));
}

TEST(ClapState, ForeignOrBrokenStatesChangeNothing) {
  ClapHost host(ClapHost::builtPlugin());
  ASSERT_NE(host.plugin(), nullptr);
  std::vector<uint8_t> saved;
  ASSERT_TRUE(host.saveState(saved));
  ASSERT_EQ(saved.size(), ClapState::kHeaderSize + 9088);
  std::vector<uint8_t> other = saved;
  // Fills the body with a repeating pattern so it differs from the saved bank; any broken load
  // that was wrongly accepted would then change the saved state.
  for (size_t i = ClapState::kHeaderSize; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i % 7);

  // One byte short of a full bank.
  std::vector<uint8_t> shortBank(other.begin(), other.end() - 1);
  std::vector<uint8_t> wrongTag = other;
  // The first header byte is changed.
  wrongTag[0] = 'X';
  std::vector<uint8_t> badProgram = other;
  // Byte 8 is set to 128, and the load must still be refused.
  badProgram[8] = 128;
  std::vector<uint8_t> longer = other;
  // One byte past the largest size a state may have.
  longer.resize(ClapState::kLargest + 1);
  for (const auto* broken : {&shortBank, &wrongTag, &badProgram, &longer}) {
    // Each broken state is offered in 100-byte reads.
    EXPECT_FALSE(host.loadState(*broken, 100));
    std::vector<uint8_t> now;
    ASSERT_TRUE(host.saveState(now));
    // After every refused load the state must still save to the original bytes.
    EXPECT_EQ(now, saved);
  }
  // A stream that fails part way.
  clap_istream failing{nullptr, [](const clap_istream*, void*, uint64_t) -> int64_t { return -1; }};
  EXPECT_FALSE(host.extension<clap_plugin_state>(CLAP_EXT_STATE)->load(host.plugin(), &failing));
  // The write callback accepts nothing, so a save can make no progress and must fail.
  clap_ostream full{nullptr, [](const clap_ostream*, const void*, uint64_t) -> int64_t { return 0; }};
  EXPECT_FALSE(host.extension<clap_plugin_state>(CLAP_EXT_STATE)->save(host.plugin(), &full));
}

// Hosts have no program list in CLAP: a program change on the first MIDI channel also makes that
// program the one the parameters show, and the host reads the values again.
TEST(ClapPrograms, AProgramChangeOnTheFirstChannelSelectsTheParameters) {
  ClapHost host(ClapHost::builtPlugin());
  ASSERT_NE(host.plugin(), nullptr);
  ASSERT_TRUE(host.start(44100.0, 64));
  // M1-TL in program 0 becomes 10.
  host.flush({ClapHost::paramValue(0, 11, 10)});
  // A program change on MIDI channel 3 (status 0xC3).
  host.render(64, 64, {ClapHost::midi(0, 0xC3, 1, 0)});
  EXPECT_EQ(host.paramValue(11), 10) << "other channels leave the parameters alone";
  // Program 1 is selected on channel 0 at frame 3, and the value 20 at frame 5 then lands in
  // program 1.
  host.render(64, 64, {ClapHost::midi(3, 0xC0, 1, 0), ClapHost::paramValue(5, 11, 20)});
  EXPECT_EQ(host.paramValue(11), 20);
  // The plug-in asked the host for a main-thread callback.
  EXPECT_GT(host.callbackRequests.load(), 0);
  // Running the callback is what makes the host rescan the values.
  host.runCallbacks();
  EXPECT_EQ(host.valueRescans, 1);
  host.render(64, 64, {ClapHost::midi(0, 0xC0, 0, 0)});
  // Going back to program 0 shows 10 again, so each program keeps its own values.
  EXPECT_EQ(host.paramValue(11), 10);
}

// An event stamped beyond its block (a faulty host) is taken at the block's last frame, as the VST
// build takes a delta frame beyond the block: the note sounds as if stamped there, not a block later.
TEST(ClapNotes, AnEventBeyondTheBlockIsTakenAtItsLastFrame) {
  constexpr uint32_t kBlock = 256;
  constexpr uint32_t kBlocks = 8;
  ClapHost beyond(ClapHost::builtPlugin());
  ClapHost atLast(ClapHost::builtPlugin());
  ASSERT_TRUE(beyond.start(44100.0, kBlock));
  ASSERT_TRUE(atLast.start(44100.0, kBlock));
  // Tries one frame past the block (256) and the largest 32-bit time.
  for (const uint32_t time : {kBlock, 0xFFFFFFFFu}) {
    // The right channel goes to a scratch buffer that is overwritten every block.
    std::vector<float> a(kBlock * kBlocks), b(kBlock * kBlocks), right(kBlock);
    for (uint32_t block = 0; block < kBlocks; ++block) {
      const bool first = block == 0;
      beyond.process(a.data() + block * kBlock, right.data(), kBlock,
                     first ? std::vector<ClapHost::Event>{ClapHost::midi(time, 0x90, 69, 127)}
                           : std::vector<ClapHost::Event>{});
      // The reference instance gets the same note stamped at frame 255, the block's last.
      atLast.process(b.data() + block * kBlock, right.data(), kBlock,
                     first ? std::vector<ClapHost::Event>{ClapHost::midi(kBlock - 1, 0x90, 69, 127)}
                           : std::vector<ClapHost::Event>{});
    }
    // Measured from the second block on, where the note must sound.
    EXPECT_GT(audio::rms(b, kBlock, kBlock * kBlocks), 1e-3) << time;
    EXPECT_TRUE(sameSamples(a, b)) << time << ": differs from frame " << firstDifference(a, b);
    // A note-off and then a second of rendering bring both instances to the same state before the
    // next time value.
    beyond.process(a.data(), right.data(), kBlock, {ClapHost::midi(0, 0x80, 69, 0)});
    atLast.process(b.data(), right.data(), kBlock, {ClapHost::midi(0, 0x80, 69, 0)});
    beyond.render(44100, kBlock);
    atLast.render(44100, kBlock);
  }
}

// A note-off with wildcards ends the notes it matches, like the VST build's note-off for each.
TEST(ClapNotes, WildcardNoteOffEqualsTheMatchingMidiNoteOffs) {
  constexpr uint32_t kFrames = 8192;
  ClapHost a(ClapHost::builtPlugin());
  ClapHost b(ClapHost::builtPlugin());
  ASSERT_TRUE(a.start(44100.0, 512));
  ASSERT_TRUE(b.start(44100.0, 512));
  const std::vector<ClapHost::Event> wildcard = {
      ClapHost::noteOn(0, 0, 60, 0.9), ClapHost::noteOn(0, 2, 67, 0.5), ClapHost::noteOff(2000, -1, -1)};
  // MIDI velocities 114 and 64 stand beside the CLAP velocities 0.9 and 0.5 (0.9 x 127 = 114.3,
  // 0.5 x 127 = 63.5).
  const std::vector<ClapHost::Event> named = {
      ClapHost::midi(0, 0x90, 60, 114), ClapHost::midi(0, 0x92, 67, 64), ClapHost::midi(2000, 0x80, 60, 0),
      ClapHost::midi(2000, 0x82, 67, 0)};
  const ClapHost::Stereo ra = a.render(kFrames, 512, wildcard);
  const ClapHost::Stereo rb = b.render(kFrames, 512, named);
  // The notes must sound before the note-off, or equal silence would pass.
  EXPECT_GT(audio::rms(rb.left, 0, 2000), 1e-3);
  EXPECT_TRUE(sameSamples(ra.left, rb.left)) << "differs from frame " << firstDifference(ra.left, rb.left);
}
}  // namespace
