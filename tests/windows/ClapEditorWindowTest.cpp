// The Windows ZELK.clap's editor in a real window under wine and a virtual X server: embedded as the
// child of a host window of ours, its idle on the host's timer, dragged with real pointer events from
// xdotool, each outside step awaited by its effect.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/host/ClapHost.h"
#include "tests/support/Win32HostWindow.h"

namespace {
constexpr uint32_t kWidth = 700, kHeight = 500;
constexpr clap_id kM1TL = 11;
// The M1 TL slider's rectangle.
constexpr int32_t kSliderLeft = 240, kSliderTop = 207;

class ClapEditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = win32host::createHostWindow(kWidth, kHeight);
    ASSERT_NE(parent, nullptr);
    host = std::make_unique<ClapHost>(ClapHost::builtPlugin());
    ASSERT_NE(host->plugin(), nullptr);
    gui = host->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
  }
  void TearDown() override {
    host.reset();
    if (parent) DestroyWindow(parent);
  }
  // The host's message loop and its timer for a while.
  void idleFor(std::chrono::milliseconds span) {
    win32host::idleFor(span, [this] { host->fireTimers(); });
  }
  template <typename Done>
  bool idleUntil(Done done) {
    return win32host::idleUntil([this] { host->fireTimers(); }, done);
  }

  HWND parent = nullptr;
  std::unique_ptr<ClapHost> host;
  const clap_plugin_gui* gui = nullptr;
};

TEST_F(ClapEditorWindow, EmbedsAsAChildAndARealDragReachesTheHostAsAGesture) {
  const clap_plugin* p = host->plugin();
  EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false));
  EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
  ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_WIN32, false));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(gui->get_size(p, &width, &height));
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  clap_window window{};
  window.api = CLAP_WINDOW_API_WIN32;
  window.win32 = parent;
  ASSERT_TRUE(gui->set_parent(p, &window));
  ASSERT_TRUE(gui->show(p));
  host->flush({ClapHost::paramValue(0, kM1TL, 0)});
  idleFor(std::chrono::milliseconds(500));
  HWND child = win32host::onlyChild(parent);
  ASSERT_NE(child, nullptr) << "the editor made one child window of ours";
  const SIZE client = win32host::clientSize(child);
  EXPECT_EQ(static_cast<uint32_t>(client.cx), kWidth);
  EXPECT_EQ(static_cast<uint32_t>(client.cy), kHeight);

  // Drag the M1 TL handle from the bottom of its track (offset 53) up to offset 33, in screen pixels.
  POINT at{kSliderLeft + 12, kSliderTop};
  ASSERT_TRUE(ClientToScreen(child, &at));
  auto move = [&](int offset) {
    return " mousemove " + std::to_string(at.x) + " " + std::to_string(at.y + offset) + " sleep 0.2";
  };
  ASSERT_TRUE(win32host::startUnix("xdotool" + move(53) + " mousedown 1 sleep 0.2" + move(43) + move(33) +
                                   " mouseup 1"));
  auto ended = [&] {
    if (host->flushRequests.load() == 0) return false;
    host->flush({});
    return !host->pushed.empty() && host->pushed.back().type == CLAP_EVENT_PARAM_GESTURE_END;
  };
  ASSERT_TRUE(idleUntil(ended)) << "the drag never ended";
  ASSERT_GE(host->pushed.size(), 3u);
  EXPECT_EQ(host->pushed.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  for (size_t i = 1; i + 1 < host->pushed.size(); ++i) {
    EXPECT_EQ(host->pushed[i].type, CLAP_EVENT_PARAM_VALUE) << "event " << i;
  }
  for (const ClapHost::OutEvent& e : host->pushed) EXPECT_EQ(e.param, kM1TL);
  // (53 - 33) steps of 33/127 pixels: TL 76.
  EXPECT_EQ(host->pushed[host->pushed.size() - 2].value, 76.0);
  EXPECT_EQ(host->paramValue(kM1TL), 76.0);

  gui->destroy(p);
  EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr) << "destroy removes the editor's window";
  EXPECT_TRUE(host->timers.empty());
}
}  // namespace
