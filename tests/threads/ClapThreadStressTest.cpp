// The built ZELK.clap in the in-repo CLAP host: the audio thread processes blocks with notes, MIDI,
// program changes and parameter values, sleeps now and then to take a params flush, while the main
// thread does what it may at the same time: parameter values and texts, state save and load, the
// plug-in's main-thread callbacks and the editor's life cycle without a window. Built with
// ThreadSanitizer (scripts/test.sh) any data race fails the run; in the other builds the test checks
// that the instance keeps rendering and every state comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/host/ClapHost.h"

namespace {

constexpr uint32_t kBlock = 256;
constexpr int32_t kBlocks = 600;
#if defined(_WIN32)
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

std::vector<ClapHost::Event> blockEvents(int32_t b) {
  const auto key = static_cast<int16_t>(48 + b % 24);
  const auto channel = static_cast<uint8_t>(b % 4);
  std::vector<ClapHost::Event> events;
  events.push_back(ClapHost::noteOn(0, channel, key, 0.8));
  events.push_back(ClapHost::midi(7, static_cast<uint8_t>(0xB0 | channel), 1, static_cast<uint8_t>(b % 128)));
  events.push_back(ClapHost::paramValue(31, static_cast<clap_id>(11 + b % 40), static_cast<double>(b % 32)));
  events.push_back(
      ClapHost::midi(63, static_cast<uint8_t>(0xE0 | channel), 0, static_cast<uint8_t>(b % 128)));
  // A program change on the first channel asks the main thread to read the values again.
  if (b % 20 == 10) events.push_back(ClapHost::midi(90, 0xC0, static_cast<uint8_t>(b % 8), 0));
  if (b % 50 == 0) events.push_back(ClapHost::midi(120, 0xB0, 119, 127));  // start a recording
  if (b % 50 == 25) events.push_back(ClapHost::midi(120, 0xB0, 119, 0));   // and finish it
  if (b % 8 == 7) events.push_back(ClapHost::noteOff(200, channel, static_cast<int16_t>(key - 7)));
  return events;
}

TEST(ClapThreads, ProcessRunsWhileTheMainThreadUsesParametersStateAndCallbacks) {
  ClapHost host(ClapHost::builtPlugin());
  ASSERT_NE(host.plugin(), nullptr);
  const auto* params = host.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  const auto* gui = host.extension<clap_plugin_gui>(CLAP_EXT_GUI);
  ASSERT_NE(params, nullptr);
  ASSERT_NE(gui, nullptr);
  ASSERT_TRUE(host.start(44100.0, kBlock));
  const uint32_t count = host.paramCount();

  std::atomic<bool> done{false};
  double energy = 0.0;
  std::thread audio([&] {
    std::vector<float> left(kBlock), right(kBlock);
    for (int32_t b = 0; b < kBlocks; ++b) {
      if (host.process(left.data(), right.data(), kBlock, blockEvents(b)) != CLAP_PROCESS_CONTINUE) break;
      for (float s : left) energy += static_cast<double>(s) * s;
      // A sleep: the host flushes parameter values on the audio thread while active, never during process.
      if (b % 40 == 39) {
        host.pauseProcessing();
        host.flush({ClapHost::paramValue(0, static_cast<clap_id>(b % count), 1.0)});
        if (b % 80 == 79) host.plugin()->reset(host.plugin());
        if (!host.resumeProcessing()) break;
      }
    }
    done.store(true);
  });

  int32_t rounds = 0, saved = 0, loaded = 0;
  for (; !done.load(); ++rounds) {
    const auto id = static_cast<clap_id>(rounds % static_cast<int32_t>(count));
    double value = 0.0;
    char text[64];
    if (params->get_value(host.plugin(), id, &value)) {
      (void)params->value_to_text(host.plugin(), id, value, text, sizeof text);
    }
    host.runCallbacks();
    if (rounds % 10 == 0) {
      std::vector<uint8_t> state;
      if (host.saveState(state)) {
        ++saved;
        if (host.loadState(state)) ++loaded;
      }
    }
    if (rounds % 25 == 0 && gui->create(host.plugin(), kWindowApi, false)) {
      uint32_t width = 0, height = 0;
      (void)gui->set_scale(host.plugin(), rounds % 50 == 0 ? 2.0 : 1.0);
      (void)gui->get_size(host.plugin(), &width, &height);
      gui->destroy(host.plugin());
    }
  }
  audio.join();
  host.runCallbacks();
  host.stop();

  EXPECT_TRUE(std::isfinite(energy));
  EXPECT_GT(energy, 0.0) << "the instance fell silent";
  EXPECT_GT(saved, 0);
  EXPECT_EQ(loaded, saved) << "a state the instance saved did not load back";
  EXPECT_GT(host.valueRescans, 0) << "no program change or load reached the main thread";
}

}  // namespace
