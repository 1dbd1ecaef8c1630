// ZELK.clap's editor in a real X11 window, as a CLAP host embeds it: created and parented into a
// window of ours, its idle driven by the host's timer or descriptors, operated with real pointer events
// from xdotool.
// Runs under Xvfb.
#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool) that clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/ClapHost.h"
#include "tests/support/SettingsFolder.h"
#include "tests/support/X11HostWindow.h"

namespace {
constexpr uint32_t kWidth = 700, kHeight = 500;
constexpr clap_id kM1TL = 11;
// The M1 TL slider's rectangle.
constexpr int kSliderLeft = 240, kSliderTop = 207;

class ClapEditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "needs an X server (the test runs under xvfb-run)";
    parent = x11host::createHostWindow(display, kWidth, kHeight);
    // Fontconfig keeps process-wide tables until the process ends; hosts keep plug-ins loaded.
    resident = dlopen(ClapHost::builtPlugin().c_str(), RTLD_NOW | RTLD_NODELETE);
    ASSERT_NE(resident, nullptr);
    host = std::make_unique<ClapHost>(ClapHost::builtPlugin());
    ASSERT_NE(host->plugin(), nullptr);
    gui = host->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
  }
  void TearDown() override {
    host.reset();
    if (display != nullptr) {
      XDestroyWindow(display, parent);
      XCloseDisplay(display);
    }
  }
  // A host offering only these ways of pumping the editor.
  void useHost(ClapHost::Offers offers) {
    host = std::make_unique<ClapHost>(ClapHost::builtPlugin(), offers);
    ASSERT_NE(host->plugin(), nullptr);
    gui = host->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
  }
  // The host's event loop for a while: its timer, and its wait on the registered descriptors.
  void idleFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      host->fireTimers();
      if (host->descriptors.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else {
        host->pollDescriptors(10);
      }
    }
  }
  // The pixels of `area` of the editor's window.
  std::vector<char> pixels(int left, int top, unsigned width, unsigned height) {
    XImage* image = XGetImage(display, editorWindow(), left, top, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<char> bytes(image->data, image->data + static_cast<size_t>(image->bytes_per_line) * height);
    XDestroyImage(image);
    return bytes;
  }
  // Drags the M1 TL slider's handle from the bottom up by 20 pixels with real pointer events.
  void dragM1TL() {
    const int x = kSliderLeft + 12;
    auto at = [&](int offset) {
      return " mousemove " + std::to_string(x) + " " + std::to_string(kSliderTop + offset);
    };
    ASSERT_EQ(xdotool(at(53) + " mousedown 1"), 0);
    idleFor(std::chrono::milliseconds(100));
    ASSERT_EQ(xdotool(at(43)), 0);
    idleFor(std::chrono::milliseconds(100));
    ASSERT_EQ(xdotool(at(33) + " mouseup 1"), 0);
  }
  Window editorWindow() { return x11host::onlyChild(display, parent); }
  static int xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }

  Display* display = nullptr;
  void* resident = nullptr;
  Window parent = 0;
  std::unique_ptr<ClapHost> host;
  const clap_plugin_gui* gui = nullptr;
};

TEST_F(ClapEditorWindow, EmbedsAsAChildAndARealDragReachesTheHostAsAGesture) {
  const clap_plugin* p = host->plugin();
  EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, true)) << "embedded only";
  EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false));
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
  EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
  EXPECT_FALSE(floating);

  ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(gui->can_resize(p));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(gui->get_size(p, &width, &height));
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  clap_window window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent;
  ASSERT_TRUE(gui->set_parent(p, &window));
  ASSERT_TRUE(gui->show(p));
  ASSERT_EQ(host->timers.size(), 1u) << "one idle timer";
  EXPECT_LE(host->timers[0].period, 50u);
  idleFor(std::chrono::milliseconds(300));
  const Window child = editorWindow();
  ASSERT_NE(child, 0u) << "the editor made one child window of ours";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, child, &a));
  EXPECT_EQ(static_cast<uint32_t>(a.width), kWidth);
  EXPECT_EQ(static_cast<uint32_t>(a.height), kHeight);
  EXPECT_EQ(a.map_state, IsViewable);

  // With M1 TL at 0 its handle sits at the bottom of the track: drag it up by 20 pixels.
  host->flush({ClapHost::paramValue(0, kM1TL, 0)});
  EXPECT_TRUE(host->pushed.empty()) << "no echo of the host's own value";
  idleFor(std::chrono::milliseconds(100));
  dragM1TL();
  for (int i = 0; i < 100 && host->flushRequests.load() == 0; ++i) idleFor(std::chrono::milliseconds(20));
  idleFor(std::chrono::milliseconds(100));

  // Not processing: the plug-in asked for a flush, never from an audio thread, and gives the gesture there.
  EXPECT_GT(host->flushRequests.load(), 0);
  EXPECT_EQ(host->flushRequestsFromAudio.load(), 0);
  host->flush({});
  ASSERT_GE(host->pushed.size(), 3u);
  EXPECT_EQ(host->pushed.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(host->pushed.back().type, CLAP_EVENT_PARAM_GESTURE_END);
  for (size_t i = 1; i + 1 < host->pushed.size(); ++i) {
    EXPECT_EQ(host->pushed[i].type, CLAP_EVENT_PARAM_VALUE) << "event " << i;
  }
  for (const ClapHost::OutEvent& e : host->pushed) EXPECT_EQ(e.param, kM1TL);
  // (53 - 33) steps of 33/127 pixels: TL 76, in the field's own units.
  EXPECT_EQ(host->pushed[host->pushed.size() - 2].value, 76.0);
  EXPECT_EQ(host->paramValue(kM1TL), 76.0);

  gui->hide(p);
  EXPECT_TRUE(host->timers.empty()) << "a hidden editor needs no idle";
  gui->destroy(p);
  XSync(display, False);
  EXPECT_EQ(editorWindow(), 0u) << "destroy removes the editor's window";
  // The host may create it again.
  ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
  ASSERT_TRUE(gui->set_parent(p, &window));
  idleFor(std::chrono::milliseconds(100));
  EXPECT_NE(editorWindow(), 0u);
  gui->destroy(p);
}

// The host's scale factor wins over the user's zoom: it sets the window's size before it opens and
// resizes the open one, which the host is asked to follow.
TEST_F(ClapEditorWindow, TheHostsScaleSizesTheWindow) {
  const SettingsFolder settings;
  std::filesystem::create_directories(settings.editorSettings().parent_path());
  std::ofstream(settings.editorSettings()) << "zoom=125\n";
  const clap_plugin* p = host->plugin();
  ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(gui->get_size(p, &width, &height));
  EXPECT_EQ(width, 875u) << "without the host's factor, the user's zoom";
  EXPECT_EQ(height, 625u);
  ASSERT_TRUE(gui->set_scale(p, 2.0));
  ASSERT_TRUE(gui->get_size(p, &width, &height));
  EXPECT_EQ(width, 2 * kWidth);
  EXPECT_EQ(height, 2 * kHeight);
  EXPECT_FALSE(gui->set_size(p, kWidth, kHeight)) << "the host cannot drag the size";
  EXPECT_TRUE(gui->set_size(p, 2 * kWidth, 2 * kHeight));
  clap_window window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent;
  ASSERT_TRUE(gui->set_parent(p, &window));
  idleFor(std::chrono::milliseconds(200));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, editorWindow(), &a));
  EXPECT_EQ(static_cast<uint32_t>(a.width), 2 * kWidth);
  EXPECT_EQ(static_cast<uint32_t>(a.height), 2 * kHeight);
  EXPECT_TRUE(host->resizeRequests.empty()) << "the size it opened at is the one the host read";

  ASSERT_TRUE(gui->set_scale(p, 1.5));
  idleFor(std::chrono::milliseconds(200));
  const std::vector<std::pair<uint32_t, uint32_t>> wanted = {{1050, 750}};
  EXPECT_EQ(host->resizeRequests, wanted);
  ASSERT_TRUE(XGetWindowAttributes(display, editorWindow(), &a));
  EXPECT_EQ(a.width, 1050);
  EXPECT_EQ(a.height, 750);
  EXPECT_FALSE(gui->set_scale(p, std::nan("")));
  gui->destroy(p);
}

// While the host processes, the gesture comes out of the next blocks instead, in order.
TEST_F(ClapEditorWindow, WhileProcessingTheGestureLeavesWithTheNextBlock) {
  const clap_plugin* p = host->plugin();
  ASSERT_TRUE(host->start(48000.0, 256));
  ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
  clap_window window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent;
  ASSERT_TRUE(gui->set_parent(p, &window));
  host->render(256, 256, {ClapHost::paramValue(0, kM1TL, 0)});
  idleFor(std::chrono::milliseconds(300));
  const int x = kSliderLeft + 12;
  auto at = [&](int offset) {
    return " mousemove " + std::to_string(x) + " " + std::to_string(kSliderTop + offset);
  };
  ASSERT_EQ(xdotool(at(53) + " mousedown 1"), 0);
  idleFor(std::chrono::milliseconds(100));
  ASSERT_EQ(xdotool(at(40) + " mouseup 1"), 0);
  idleFor(std::chrono::milliseconds(300));
  EXPECT_EQ(host->flushRequests.load(), 0) << "processing takes the edits itself";
  host->render(256, 256);
  ASSERT_GE(host->pushed.size(), 3u);
  EXPECT_EQ(host->pushed.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(host->pushed.back().type, CLAP_EVENT_PARAM_GESTURE_END);
  // (53 - 40) steps of 33/127 pixels: TL 50.
  EXPECT_EQ(host->pushed[host->pushed.size() - 2].value, 50.0);
  EXPECT_EQ(host->paramValue(kM1TL), 50.0);

  // The slider holds the focus: the next unconsumed controller is learned onto it. The host hears the
  // value at the controller's frame, marked not to be recorded, and later that its state changed.
  host->pushed.clear();
  host->render(256, 256, {ClapHost::midi(17, 0xB0, 64, 127)});
  ASSERT_EQ(host->pushed.size(), 1u);
  EXPECT_EQ(host->pushed[0].type, CLAP_EVENT_PARAM_VALUE);
  EXPECT_EQ(host->pushed[0].param, kM1TL);
  EXPECT_EQ(host->pushed[0].time, 17u);
  EXPECT_EQ(host->pushed[0].flags & CLAP_EVENT_DONT_RECORD, CLAP_EVENT_DONT_RECORD);
  EXPECT_EQ(host->pushed[0].value, 127.0);
  EXPECT_EQ(host->paramValue(kM1TL), 127.0);
  idleFor(std::chrono::milliseconds(100));
  EXPECT_EQ(host->dirtyMarks, 1);

  // A faulty host's times that go back or lie beyond the block: the learned values leave in time
  // order, never before the frame the block has rendered up to (the parameter value's), never beyond
  // the block's last frame.
  host->pushed.clear();
  std::vector<float> left(256), right(256);
  host->process(left.data(), right.data(), 256,
                {ClapHost::paramValue(200, kM1TL, 10), ClapHost::midi(50, 0xB0, 64, 20),
                 ClapHost::midi(0xFFFFFFFFu, 0xB0, 64, 30), ClapHost::midi(100, 0xB0, 64, 40)});
  std::vector<uint32_t> times;
  for (const ClapHost::OutEvent& e : host->pushed) times.push_back(e.time);
  EXPECT_EQ(times, (std::vector<uint32_t>{200, 255, 255}));
  ASSERT_FALSE(host->pushed.empty());
  EXPECT_EQ(host->paramValue(kM1TL), host->pushed.back().value) << "the last event still wins";
  gui->destroy(p);
}

// The editor idles on what the host offers: its timer, else the descriptors it waits on (the window's
// input, and a tick that repaints what changed without input). Either way a real drag reaches the
// host, the host's values show, and hiding gives everything back.
TEST_F(ClapEditorWindow, IdlesOnTheHostsTimerOrElseOnItsDescriptors) {
  for (const bool timer : {true, false}) {
    SCOPED_TRACE(timer ? "timer only" : "descriptors only");
    useHost({timer, !timer});
    const clap_plugin* p = host->plugin();
    EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(p, &window));
    ASSERT_TRUE(gui->show(p));
    EXPECT_EQ(host->timers.size(), timer ? 1u : 0u);
    EXPECT_EQ(host->descriptors.size(), timer ? 0u : 2u) << "the window's input and the tick";
    for (const ClapHost::Descriptor& d : host->descriptors) EXPECT_EQ(d.flags, CLAP_POSIX_FD_READ);
    idleFor(std::chrono::milliseconds(300));
    ASSERT_NE(editorWindow(), 0u);

    // Without any input the host's values show: the slider's handle moves.
    host->flush({ClapHost::paramValue(0, kM1TL, 127)});
    idleFor(std::chrono::milliseconds(200));
    const std::vector<char> top = pixels(kSliderLeft, kSliderTop, 24, 70);
    host->flush({ClapHost::paramValue(0, kM1TL, 0)});
    idleFor(std::chrono::milliseconds(200));
    ASSERT_FALSE(top.empty());
    EXPECT_NE(pixels(kSliderLeft, kSliderTop, 24, 70), top) << "the editor did not repaint";

    host->pushed.clear();
    dragM1TL();
    for (int i = 0; i < 100 && host->flushRequests.load() == 0; ++i) idleFor(std::chrono::milliseconds(20));
    idleFor(std::chrono::milliseconds(100));
    host->flush({});
    ASSERT_GE(host->pushed.size(), 3u);
    EXPECT_EQ(host->pushed.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(host->pushed.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(host->paramValue(kM1TL), 76.0);

    gui->hide(p);
    EXPECT_TRUE(host->timers.empty());
    EXPECT_TRUE(host->descriptors.empty());
    gui->destroy(p);
    XSync(display, False);
    EXPECT_EQ(editorWindow(), 0u);
  }
}

// A host that offers neither a timer nor descriptors could never let the editor repaint: it gets
// none, rather than a window that stays blank.
TEST_F(ClapEditorWindow, WithoutTimerOrDescriptorsThereIsNoEditor) {
  useHost({false, false});
  const clap_plugin* p = host->plugin();
  EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(gui->create(p, CLAP_WINDOW_API_X11, false));
  uint32_t width = 0, height = 0;
  EXPECT_FALSE(gui->get_size(p, &width, &height));
  clap_window window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent;
  EXPECT_FALSE(gui->set_parent(p, &window));
  XSync(display, False);
  EXPECT_EQ(editorWindow(), 0u);
}
}  // namespace
