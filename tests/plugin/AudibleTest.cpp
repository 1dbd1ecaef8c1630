// What a host hears: notes, bends, portamento, vibrato and the chip clock, measured in the audio that
// the built plug-in renders through the test host.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include "driver/FmDriver.h"
#include "engine/FmEngine.h"
#include "formats/vst2/ZELK.h"
#include "tests/host/TestHost.h"
#include "tests/support/AudioMeasure.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kA4 = 439.96;  // key 57 at the default rates

using Midi = std::vector<TestHost::MidiMessage>;

// A pure sine: the default tone (connection 7 with only C2 keyed by the default key-on mask), fastest
// release. The instances keep the default tones rather than the starter bank beside the plug-in.
Midi sineTone(uint8_t channel) {
  return {{0, static_cast<uint8_t>(0xB0 | channel), 14, 127},
          {0, static_cast<uint8_t>(0xB0 | channel), 62, 0}};
}

class Audible : public ::testing::Test {
 protected:
  Audible() : host(TestHost::builtPlugin(), TestHost::withoutDefaultBank()) {
    host.start(static_cast<float>(kRate), 512);
    host.processEvents(sineTone(0));
  }
  double pitch(const std::vector<float>& x, size_t begin, size_t end) {
    return audio::zeroCrossingFrequency(x, begin, end, kRate);
  }
  TestHost host;
};

TEST_F(Audible, NoteOnSoundsFromItsDeltaFrame) {
  host.processEvents({{300, 0x90, 69, 127}});
  std::vector<float> left(512, 1.0f), right(512, 1.0f);
  host.processReplacing(left.data(), right.data(), 512);
  for (size_t i = 0; i < 300; ++i) {
    ASSERT_EQ(left[i], 0.0f) << i;
    ASSERT_EQ(right[i], 0.0f) << i;
  }
  // Sounding within 1.5 ms: the sine starts at phase 0 and the output stage drops its smallest steps.
  EXPECT_LT(audio::firstAbove(left, 1e-4f, 300), 300u + 64u);
}

// A note-on stamped beyond the block sounds from the block's last frame, so the next block sounds
// from its start; one stamped 2^31 - 1 frames ahead holds back no later note.
TEST_F(Audible, AnEventBeyondTheBlockSoundsFromItsLastFrameAndHoldsBackNothing) {
  for (int32_t delta : {600, INT32_MAX}) {
    host.processEvents({{delta, 0x90, 57, 127}});
    std::vector<float> left(512), right(512);
    host.processReplacing(left.data(), right.data(), 512);
    EXPECT_LT(audio::rms(left, 0, 511), 1e-6) << delta;
    TestHost::Stereo next = host.render(4096);
    EXPECT_LT(audio::firstAbove(next.left, 1e-4f), 64u) << delta;
    EXPECT_NEAR(pitch(next.left, 512, 4096), kA4, 2.0) << delta;
    host.processEvents({{0, 0x80, 57, 0}});
    host.render(44100);
    // A later note, stamped at frame 0 of its block, sounds at once.
    host.processEvents({{0, 0x90, 69, 127}});
    TestHost::Stereo later = host.render(4096);
    EXPECT_LT(audio::firstAbove(later.left, 1e-4f), 64u) << delta;
    host.processEvents({{0, 0x80, 69, 0}});
    host.render(44100);
  }
}

TEST_F(Audible, Key57And69SoundAtTheChipsTuning) {
  for (int key : {57, 69}) {
    host.processEvents({{0, 0x90, static_cast<uint8_t>(key), 127}});
    TestHost::Stereo s = host.render(44100);
    const double expected = key == 57 ? kA4 : 879.96;
    EXPECT_NEAR(pitch(s.left, 4410, 44100), expected, 0.05) << key;
    EXPECT_NEAR(pitch(s.right, 4410, 44100), expected, 0.05) << key;
    host.processEvents({{0, 0x80, static_cast<uint8_t>(key), 0}});
    host.render(4410);
  }
}

TEST_F(Audible, FullBendUpIsTwoSemitones) {
  host.processEvents({{0, 0xE0, 0x7F, 0x7F}, {0, 0x90, 57, 127}});
  TestHost::Stereo s = host.render(22050);
  // 8191 / 8192 of two semitones: within the key fraction's 1/64-semitone step.
  EXPECT_NEAR(pitch(s.left, 2205, 22050), kA4 * std::pow(2.0, 2.0 / 12.0), 0.6);
}

TEST_F(Audible, PortamentoGlidesFromTheOldKeyToTheNewWithinItsTicks) {
  // Glide time 20 ticks (0.2 s), portamento on. The first note glides from controller 84's key, so
  // that it does not glide from key 255 and hold the top key code with its release tail.
  host.processEvents({{0, 0xB0, 5, 20}, {0, 0xB0, 65, 127}, {0, 0xB0, 84, 57}, {0, 0x90, 57, 127}});
  host.render(4410);
  host.processEvents({{0, 0x80, 57, 0}, {0, 0x90, 69, 127}});
  TestHost::Stereo s = host.render(22050, 441);  // blocks of one tick
  const double start = pitch(s.left, 0, 441 * 2);
  const double middle = pitch(s.left, 441 * 9, 441 * 11);
  const double end = pitch(s.left, 441 * 22, 441 * 40);
  EXPECT_NEAR(start, kA4, kA4 * 0.06);  // leaves from key 57 (first ticks moved it a little)
  EXPECT_GT(middle, kA4 * 1.2);
  EXPECT_LT(middle, kA4 * 1.7);
  EXPECT_NEAR(end, 879.96, 0.2);
  // Not there before the 20 ticks are over.
  EXPECT_LT(pitch(s.left, 441 * 17, 441 * 18), 879.96 * 0.97);
}

TEST_F(Audible, StartingAndStoppingARecordingKeepsTheLevelOfAHeldNote) {
  // Volume and expression first reach the engine's gains; while recording they are folded into the
  // total levels instead, and the held note must sound as loud as before, during and after.
  host.processEvents({{0, 0xB0, 7, 64}, {0, 0xB0, 11, 100}, {0, 0x90, 57, 127}});
  const auto level = [&] {
    TestHost::Stereo s = host.render(13230);
    return 20.0 * std::log10(audio::rms(s.left, 4410, 13230));
  };
  const double before = level();
  host.processEvents({{0, 0xB0, 119, 127}});
  const double recording = level();
  host.processEvents({{0, 0xB0, 119, 0}});
  const double after = level();
  // Folded, the gains are rounded to whole 0.75 dB total-level steps.
  EXPECT_NEAR(recording, before, 0.4);
  EXPECT_NEAR(after, before, 0.01);
}

TEST_F(Audible, SoftwareLfoOnPitchVibratesAtItsRate) {
  // LFO 1 (to pitch): triangle with PMS 5, depth 127, frequency 96 (LFRQ 192: 3.41 Hz).
  host.processEvents({{0, 0xB0, 9, 18}, {0, 0xB0, 4, 127}, {0, 0x90, 69, 127}});
  const int32_t tick = 441;
  TestHost::Stereo s = host.render(tick * 400, tick);
  std::vector<double> track;
  for (size_t t = 0; t + 1 < 400; ++t) track.push_back(pitch(s.left, t * tick + 20, (t + 1) * tick));
  double mean = 0.0;
  for (double f : track) mean += f;
  mean /= static_cast<double>(track.size());
  // Rising crossings of the mean give the vibrato period.
  std::vector<size_t> rises;
  for (size_t t = 1; t < track.size(); ++t) {
    if (track[t - 1] < mean && track[t] >= mean) rises.push_back(t);
  }
  ASSERT_GE(rises.size(), 5u);
  const double ticksPerCycle =
      static_cast<double>(rises.back() - rises.front()) / static_cast<double>(rises.size() - 1);
  const double expected = 111875.0 * 16.0 / std::pow(2.0, 3 + 16);  // chipRate x advance / 2^(d + 16)
  EXPECT_NEAR(100.0 / ticksPerCycle, expected, 0.1);
  // About a semitone each way.
  const auto [lo, hi] = std::minmax_element(track.begin(), track.end());
  EXPECT_GT(*hi / *lo, std::pow(2.0, 1.5 / 12.0));
  EXPECT_LT(*hi / *lo, std::pow(2.0, 2.5 / 12.0));
}

TEST_F(Audible, AFloodOfEventsInOneBlockLosesNoKeyOff) {
  // Eight held notes, then one block crowded with more register writes than the engine's queue holds,
  // ending with the eight key-offs: the notes must stop.
  struct Flood {
    const char* what;
    std::function<void(Midi&)> fill;
  };
  const Flood floods[] = {
      {"4,096 bends",
       [](Midi& m) {
         for (int32_t i = 0; i < 4096; ++i) {
           m.push_back(
               {i * 511 / 4096, 0xE0, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(i % 2 ? 0 : 127)});
         }
       }},
      {"4,000 short notes on another channel",
       [](Midi& m) {
         for (int32_t i = 0; i < 4000; ++i) {
           const int32_t frame = i * 511 / 4000;
           m.push_back({frame, 0x91, static_cast<uint8_t>(30 + i % 60), 100});
           m.push_back({frame, 0x81, static_cast<uint8_t>(30 + i % 60), 0});
         }
       }},
  };
  for (const Flood& f : floods) {
    SCOPED_TRACE(f.what);
    TestHost h(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
    h.start(static_cast<float>(kRate), 512);
    h.processEvents(sineTone(0));
    h.processEvents(sineTone(1));
    Midi held;
    for (uint8_t k = 0; k < 8; ++k) held.push_back({0, 0x90, static_cast<uint8_t>(50 + 2 * k), 127});
    h.processEvents(held);
    ASSERT_GT(audio::rms(h.render(4096).left, 0, 4096), 0.01);
    Midi flood;
    f.fill(flood);
    for (uint8_t k = 0; k < 8; ++k) flood.push_back({511, 0x80, static_cast<uint8_t>(50 + 2 * k), 0});
    h.processEvents(flood);
    TestHost::Stereo after = h.render(44100);
    EXPECT_LT(audio::rms(after.left, 22050, 44100), 1e-5);
    EXPECT_LT(audio::rms(after.right, 22050, 44100), 1e-5);
  }
}

TEST(AudibleRate, RatesTheEngineCannotComputeAreRefused) {
  for (float rate : {1073741824.0f, 2147483520.0f, 768001.0f, 0.5f, 0.0f, -44100.0f}) {
    TestHost h(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
    h.start(static_cast<float>(kRate), 512);
    h.setSampleRate(rate);
    h.processEvents(sineTone(0));
    h.processEvents({{0, 0x90, 57, 127}});
    TestHost::Stereo s = h.render(22050);
    // Still at 44,100 Hz: the note sounds at its pitch there.
    EXPECT_NEAR(audio::zeroCrossingFrequency(s.left, 2205, 22050, kRate), kA4, 0.05) << rate;
  }
}

TEST(AudibleRate, TheHighestAcceptedRateSoundsInTuneAndTheWayBackIsClean) {
  TestHost h(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
  TestHost fresh(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
  const double top = static_cast<double>(FmEngine::kHighestOutputRate);
  h.start(static_cast<float>(top), 512);
  h.processEvents(sineTone(0));
  h.processEvents({{0, 0x90, 57, 127}});
  TestHost::Stereo s = h.render(static_cast<int32_t>(top / 4));
  // The phase increments at this rate are about 600 per frame: tuned within 0.2 %.
  EXPECT_NEAR(audio::zeroCrossingFrequency(s.left, 4096, s.left.size(), top), kA4, kA4 * 0.002);
  h.processEvents({{0, 0x80, 57, 0}});
  h.render(static_cast<int32_t>(top / 2));
  // Back at 44,100 Hz the next note sounds from its frame, as in an instance that never left.
  h.suspend();
  h.setSampleRate(static_cast<float>(kRate));
  h.resume();
  fresh.start(static_cast<float>(kRate), 512);
  fresh.processEvents(sineTone(0));
  for (TestHost* x : {&h, &fresh}) x->processEvents({{100, 0x90, 57, 127}});
  const TestHost::Stereo a = h.render(512);
  const TestHost::Stereo b = fresh.render(512);
  EXPECT_LT(audio::firstAbove(a.left, 1e-4f, 100), 100u + 64u);
  EXPECT_EQ(a.left, b.left);
}

// The chip clock is this instance's own: a second instance in the process keeps its tuning.
TEST(AudibleClock, ChipClockRetunesThisInstanceOnly) {
  TestHost a(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
  TestHost b(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
  for (TestHost* h : {&a, &b}) {
    h->start(static_cast<float>(kRate), 512);
    h->processEvents(sineTone(0));
    h->processEvents({{0, 0x90, 93, 127}});
  }
  auto measure = [](TestHost& h) {
    TestHost::Stereo s = h.render(44100);
    return audio::zeroCrossingFrequency(s.left, 0, s.left.size(), kRate);
  };
  const double before = measure(b);
  measure(a);
  // NRPN 0 (chip clock) = 64: 3,579,545 Hz. The driver's correction of 144 units is below one key
  // fraction step, so the note follows the engine's slower clock exactly.
  a.processEvents({{0, 0xB0, 99, 0}, {0, 0xB0, 98, 0}, {0, 0xB0, 6, 64}});
  const double slow = measure(a);
  EXPECT_NEAR(measure(b), before, 1e-3);
  EXPECT_NEAR(slow / before, 111860.0 / 111875.0, 2e-5);
  // 4 MHz: the engine runs 1.92 semitones faster and the driver lowers the key by as much.
  a.processEvents({{0, 0xB0, 6, 127}, {0, 0x80, 93, 0}, {0, 0x90, 93, 127}});
  const double fast = measure(a);
  EXPECT_NE(fast, before);
  EXPECT_NEAR(fast / before, 1.0, 0.0012);  // within two cents
  EXPECT_NEAR(measure(b), before, 1e-3);
}

// Instances constructed directly, for what no host call can switch.
VstIntPtr ZELK_VST_CALL quietHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
  return opcode == kHostVersion ? kVstVersion : 0;
}

std::vector<float> renderDirect(ZELK& z, int32_t frames) {
  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  for (int32_t done = 0; done < frames; done += 512) {
    float* out[2] = {left.data() + done, right.data() + done};
    z.processReplacing(nullptr, out, std::min(512, frames - done));
  }
  return left;
}

TEST(AudibleTick, WithDefaultSettingsTheTickLeavesAHeldNoteUnchanged) {
  ZELK ticking(quietHost);
  ZELK still(quietHost);
  still.instrument().tickRate() = INT_MAX;  // an interval no block reaches: no tick runs
  for (ZELK* z : {&ticking, &still}) {
    z->instrument().driver().setEventTime(17);
    z->instrument().driver().noteOn(0, 60, 90);
    z->instrument().driver().noteOn(3, 67, 70);
  }
  const std::vector<float> a = renderDirect(ticking, 44100);
  const std::vector<float> b = renderDirect(still, 44100);
  ASSERT_GT(audio::rms(a, 0, a.size()), 0.01);
  EXPECT_EQ(a, b);
}

TEST(AudibleTick, PanicSilencesEveryVoiceAtTheNextBlock) {
  ZELK z(quietHost);
  z.instrument().driver().noteOn(0, 60, 127);
  z.instrument().driver().noteOn(1, 64, 127);
  ASSERT_GT(audio::rms(renderDirect(z, 2048), 0, 2048), 0.01);
  z.instrument().driver().requestPanic();
  const std::vector<float> after = renderDirect(z, 2048);
  for (float v : after) ASSERT_EQ(v, 0.0f);
}

}  // namespace
