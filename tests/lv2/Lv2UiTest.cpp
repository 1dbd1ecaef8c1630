// The LV2 UI in a real X11 window under Xvfb: the lilv test host loads it from the bundle, makes it a
// child of a window of ours and gives it idle calls; a real drag with xdotool on a slider reaches the
// plug-in as a control port write, and what the plug-in changes reaches the UI through its ports.
#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool) that clash with it.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/ParameterTable.h"
#include "formats/lv2/Lv2Uris.h"
#include "output/GzipCodec.h"
#include "output/VgmReader.h"
#include "tests/lv2/Lv2Host.h"
#include "tests/support/SettingsFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/X11HostWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 700, kHeight = 500;
constexpr uint32_t kFirstControl = 3;
constexpr int32_t kM1Tl = ParameterTable::kFirstOperator + ParameterTable::kOpTl;
// The M1 TL slider's rectangle in the editor.
constexpr int kSliderLeft = 240, kSliderTop = 207;

class Lv2UiWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(ZELK_LV2_BUNDLE, folder / "ZELK.lv2", fs::copy_options::recursive);
    setenv("LV2_PATH", folder.path().c_str(), 1);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "needs an X server (the test runs under xvfb-run)";
    parent = x11host::createHostWindow(display, kWidth, kHeight);
    host = std::make_unique<Lv2Host>(Lv2Uris::kPlugin, 48000);
    ASSERT_TRUE(host->instantiated());
  }
  void TearDown() override {
    host.reset();
    if (display != nullptr) {
      XDestroyWindow(display, parent);
      XCloseDisplay(display);
    }
  }
  // A host's timers: blocks of audio and the UI's idle calls, one after the other as a host's threads
  // would interleave them.
  void runFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      host->render(256, 256);
      ASSERT_TRUE(host->idleUi());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  Window child() { return x11host::onlyChild(display, parent); }
  uint8_t bankByte(int32_t index) {
    return host->stateProperties()[Lv2Uris::kStateBank].value.at(static_cast<size_t>(index));
  }
  static int xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }
  // A real drag of the M1 TL handle from offset 53 of its track up to offset 33 (TL 76), in pixels at
  // `percent` %, and the wait for the gesture's grab and release.
  void dragM1TlHandle(int percent) {
    auto at = [&](int offset) {
      return " mousemove " + std::to_string((kSliderLeft + 12) * percent / 100) + " " +
             std::to_string((kSliderTop + offset) * percent / 100);
    };
    ASSERT_EQ(xdotool(at(53) + " mousedown 1"), 0);
    runFor(std::chrono::milliseconds(100));
    ASSERT_EQ(xdotool(at(43)), 0);
    runFor(std::chrono::milliseconds(100));
    ASSERT_EQ(xdotool(at(33) + " mouseup 1"), 0);
    for (int i = 0; i < 50 && host->uiTouches.size() < 2; ++i) runFor(std::chrono::milliseconds(20));
  }

  TempFolder folder;
  Display* display = nullptr;
  Window parent = 0;
  std::unique_ptr<Lv2Host> host;
};

TEST_F(Lv2UiWindow, OpensAsAChildAndARealDragReachesThePluginThroughItsControlPort) {
  // The host moves M1 TL to 0 first, so the handle sits at the bottom of its track.
  host->render(64);
  host->setControl(kFirstControl + kM1Tl, 0.0f);
  host->render(64);
  ASSERT_EQ(bankByte(kM1Tl), 0);

  ASSERT_TRUE(host->openUi(parent));
  EXPECT_EQ(host->uiWidth, kWidth);
  EXPECT_EQ(host->uiHeight, kHeight);
  runFor(std::chrono::milliseconds(300));
  const Window w = child();
  ASSERT_NE(w, 0u) << "the UI made one child window of ours";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, w, &a));
  EXPECT_EQ(a.width, kWidth);
  EXPECT_EQ(a.height, kHeight);
  EXPECT_EQ(a.map_state, IsViewable);

  // Drag the M1 TL handle from the bottom of its track (offset 53) up to offset 33: TL 76.
  host->uiWrites.clear();
  dragM1TlHandle(100);
  runFor(std::chrono::milliseconds(100));

  const uint32_t port = kFirstControl + kM1Tl;
  ASSERT_FALSE(host->uiWrites.empty());
  bool onlyThatPort = true;
  for (const auto& [p, value] : host->uiWrites)
    onlyThatPort = onlyThatPort && (p == port || std::isnan(value));
  EXPECT_TRUE(onlyThatPort);
  EXPECT_EQ(host->control(port), 76.0f);
  // The plug-in took the port's value into the tone: its state holds it.
  EXPECT_EQ(bankByte(kM1Tl), 76);
  // One gesture: grabbed, then released.
  ASSERT_EQ(host->uiTouches.size(), 2u);
  EXPECT_EQ(host->uiTouches[0], std::make_pair(port, true));
  EXPECT_EQ(host->uiTouches[1], std::make_pair(port, false));
}

// A wheel notch over the M1 TL slider writes the UI's own value plus one: what the UI shows.
TEST_F(Lv2UiWindow, HostAutomationAndAPresetReachTheOpenUi) {
  ASSERT_TRUE(host->openUi(parent));
  runFor(std::chrono::milliseconds(200));
  const uint32_t port = kFirstControl + kM1Tl;
  auto notch = [&] {
    host->uiWrites.clear();
    EXPECT_EQ(xdotool("mousemove " + std::to_string(kSliderLeft + 12) + " " +
                      std::to_string(kSliderTop + 20) + " click 4"),
              0);
    for (int i = 0; i < 50 && host->uiWrites.empty(); ++i) runFor(std::chrono::milliseconds(20));
    return host->uiWrites.empty() ? -1.0f : host->uiWrites.back().second;
  };

  // The host automates M1 TL: the UI hears the port.
  host->setControl(port, 100.0f);
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(notch(), 101.0f);
  runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(bankByte(kM1Tl), 101);

  // A preset changes the tone inside the plug-in: the UI hears it on the notify port.
  std::string bell;
  for (const Lv2Host::Preset& p : host->presets()) {
    if (p.label == "Bell EP") bell = p.uri;
  }
  ASSERT_TRUE(host->applyPreset(bell));
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(notch(), 35.0f) << "Bell EP's M1 TL is 34";
}

// MIDI learn across the port protocol: a click gives a slider the focus, the UI sends it as the learn
// target, an unconsumed controller lands on that parameter in the plug-in, and the UI hears the new
// value and gives up the focus.
TEST_F(Lv2UiWindow, AClickedSliderLearnsTheNextControllerInThePlugin) {
  ASSERT_TRUE(host->openUi(parent));
  runFor(std::chrono::milliseconds(200));
  ASSERT_EQ(xdotool("mousemove " + std::to_string(kSliderLeft + 12) + " " + std::to_string(kSliderTop + 20) +
                    " click 1"),
            0);
  runFor(std::chrono::milliseconds(200));
  // Controller 64 (not the driver's) at value 64 sets TL trunc(64 / 127 * 127) = 63.
  host->notifications.clear();
  std::vector<float> left(256), right(256);
  host->run({{0, 0xB0, 64, 64}}, left.data(), right.data(), 256);
  EXPECT_EQ(bankByte(kM1Tl), 63);
  EXPECT_NE(std::find(host->notifications.begin(), host->notifications.end(), Lv2Uris::kLearn),
            host->notifications.end());
  runFor(std::chrono::milliseconds(200));
  // The learned mapping holds without any focus: another value of controller 64 moves TL again.
  host->run({{0, 0xB0, 64, 127}}, left.data(), right.data(), 256);
  EXPECT_EQ(bankByte(kM1Tl), 127);
  // The UI shows what the plug-in set: a wheel notch down writes 126.
  host->uiWrites.clear();
  runFor(std::chrono::milliseconds(200));
  ASSERT_EQ(xdotool("click 5"), 0);
  for (int i = 0; i < 50 && host->uiWrites.empty(); ++i) runFor(std::chrono::milliseconds(20));
  ASSERT_FALSE(host->uiWrites.empty());
  EXPECT_EQ(host->uiWrites.back(), std::make_pair(kFirstControl + kM1Tl, 126.0f));
}

// Import in the UI: the desktop chooser names a tone file, the UI reads it onto its copy of the bank
// and sends the bank to the plug-in, which tells the host its state changed.
TEST_F(Lv2UiWindow, ImportedToneFileReachesThePluginsBank) {
  const std::string bank = (folder / "chosen bank.opm").string();
  {
    std::ofstream(bank) << "@:0 Chosen\nM1: 31 0 0 4 0 50 0 1 0 0 0\n";
    std::ofstream script(folder / "zenity");
    script << "#!/bin/sh\nsleep 0.3\nprintf '%s\\n' '" << bank << "'\n";
  }
  fs::permissions(folder / "zenity", fs::perms::owner_all);
  const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (folder.path().string() + ":" + savedPath).c_str(), 1);

  ASSERT_TRUE(host->openUi(parent));
  runFor(std::chrono::milliseconds(200));
  host->notifications.clear();
  ASSERT_EQ(xdotool("mousemove 25 16 click 1"), 0);  // the Import button at 15, 10
  for (int i = 0; i < 100 && bankByte(kM1Tl) != 50; ++i) runFor(std::chrono::milliseconds(20));
  setenv("PATH", savedPath.c_str(), 1);
  const std::vector<uint8_t> stored = host->stateProperties()[Lv2Uris::kStateBank].value;
  EXPECT_EQ(stored.at(kM1Tl), 50);
  EXPECT_STREQ(reinterpret_cast<const char*>(&stored.at(55)), "Chosen");
  // Program 1 keeps its starter tone.
  EXPECT_STREQ(reinterpret_cast<const char*>(&stored.at(71 + 55)), "Bell EP");
  EXPECT_NE(std::find(host->notifications.begin(), host->notifications.end(),
                      std::string("http://lv2plug.in/ns/ext/state#StateChanged")),
            host->notifications.end());
}

// The host's ui:scaleFactor wins over the user's zoom: the UI opens at 150 % with real pointer events
// at the scaled places, follows a later factor set through its options interface, and without the
// host's factor the next UI opens at the user's zoom.
TEST_F(Lv2UiWindow, OpensAtTheHostsScaleFactorOverTheUsersZoomAndFollowsItsChanges) {
  const SettingsFolder settings;
  fs::create_directories(settings.editorSettings().parent_path());
  std::ofstream(settings.editorSettings()) << "zoom=200\n";
  host->render(64);
  host->setControl(kFirstControl + kM1Tl, 0.0f);
  host->render(64);

  ASSERT_TRUE(host->openUi(parent, 1.5f));
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(host->uiWidth, 1050);
  EXPECT_EQ(host->uiHeight, 750);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, child(), &a));
  EXPECT_EQ(a.width, 1050);
  EXPECT_EQ(a.height, 750);

  // The M1 TL handle dragged from offset 53 of its track to offset 33, in pixels at 150 %: TL 76.
  dragM1TlHandle(150);
  EXPECT_EQ(host->control(kFirstControl + kM1Tl), 76.0f);

  EXPECT_EQ(host->setUiScale(2.0f), LV2_OPTIONS_SUCCESS);
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(host->uiWidth, 1400);
  EXPECT_EQ(host->uiHeight, 1000);
  ASSERT_TRUE(XGetWindowAttributes(display, child(), &a));
  EXPECT_EQ(a.width, 1400);
  EXPECT_EQ(a.height, 1000);
  for (float bad : {0.0f, -1.5f, std::nanf(""), INFINITY}) {
    EXPECT_EQ(host->setUiScale(bad), LV2_OPTIONS_ERR_BAD_VALUE) << bad;
  }
  runFor(std::chrono::milliseconds(100));
  ASSERT_TRUE(XGetWindowAttributes(display, child(), &a));
  EXPECT_EQ(a.width, 1400) << "a refused factor changes nothing";

  host->closeUi();
  host->uiWidth = host->uiHeight = 0;
  std::ofstream(settings.editorSettings()) << "zoom=125\n";
  ASSERT_TRUE(host->openUi(parent));
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(host->uiWidth, 875);
  EXPECT_EQ(host->uiHeight, 625);
  ASSERT_TRUE(XGetWindowAttributes(display, child(), &a));
  EXPECT_EQ(a.width, 875);
  EXPECT_EQ(a.height, 625);
}

// Alt-Export in the UI: the chosen path goes to the plug-in, whose worker saves its recording there.
TEST_F(Lv2UiWindow, AltExportSavesThePluginsRecordingThroughItsWorker) {
  const fs::path log = folder / "chosen log.vgz";
  {
    std::ofstream script(folder / "zenity");
    script << "#!/bin/sh\nsleep 0.3\nprintf '%s\\n' '" << log.string() << "'\n";
  }
  fs::permissions(folder / "zenity", fs::perms::owner_all);
  const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (folder.path().string() + ":" + savedPath).c_str(), 1);

  ASSERT_TRUE(host->openUi(parent));
  std::vector<float> l(256), r(256);
  host->run({{0, 0xB0, 119, 127}, {10, 0x90, 60, 100}}, l.data(), r.data(), 256);
  host->run({{100, 0xB0, 119, 0}}, l.data(), r.data(), 256);
  runFor(std::chrono::milliseconds(200));
  ASSERT_EQ(xdotool("mousemove 25 32 keydown alt click 1 keyup alt"), 0);  // the Export button at 15, 26
  for (int i = 0; i < 100 && !fs::exists(log); ++i) runFor(std::chrono::milliseconds(20));
  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_TRUE(fs::exists(log));
  const std::string saved = TempFolder::read(log);
  const std::vector<uint8_t> bytes(saved.begin(), saved.end());
  EXPECT_TRUE(GzipCodec::isCompressed(bytes));
  VgmReader::Contents contents;
  std::string error;
  ASSERT_TRUE(VgmReader::read(bytes, contents, error)) << error;
  EXPECT_FALSE(contents.log.writes.empty());
}

}  // namespace
