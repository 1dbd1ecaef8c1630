// The editor of the Windows plug-in in a real window under wine and a virtual X server: opened as the
// child of a host window of ours, operated with real pointer events from xdotool, and photographed by
// the X server; at 200 % from each place the scale comes from.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/kit/CImageDecoder.h"
#include "tests/host/TestHost.h"
#include "tests/support/SettingsFolder.h"
#include "tests/support/Win32HostWindow.h"

namespace {

using win32host::startUnix;

constexpr int32_t kWidth = 700, kHeight = 500;
constexpr int32_t kM1TL = 11;
// The M1 TL slider's rectangle.
constexpr int32_t kSliderLeft = 240, kSliderTop = 207;
// The M1 AMS-En button (parameter 21) at 84, 156, 20 x 13.
constexpr int32_t kM1AmsEn = 21, kAmsEnX = 84 + 10, kAmsEnY = 156 + 6;

using Size = std::pair<int32_t, int32_t>;

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's window holds the editor at up to 200 %.
    parent = win32host::createHostWindow(2 * kWidth, 2 * kHeight);
    ASSERT_NE(parent, nullptr);
    host = std::make_unique<TestHost>(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
    ASSERT_TRUE(host->hasEffect());
    host->start();
  }
  void TearDown() override {
    host.reset();
    if (parent) DestroyWindow(parent);
  }
  // The host's message loop and idle calls for a while.
  void idleFor(std::chrono::milliseconds span) {
    win32host::idleFor(span, [this] { host->dispatch(kOpEditIdle); });
  }
  template <typename Done>
  bool idleUntil(Done done) {
    return win32host::idleUntil([this] { host->dispatch(kOpEditIdle); }, done);
  }
  // The size the host reads before it opens the editor.
  Size editorRect() {
    ERect* rect = nullptr;
    EXPECT_EQ(host->dispatch(kOpEditGetRect, 0, 0, &rect), 1);
    return rect != nullptr ? Size{rect->right - rect->left, rect->bottom - rect->top} : Size{};
  }
  // The editor's window: the one child of ours.
  HWND child() { return win32host::onlyChild(parent); }
  Size childSize() {
    const SIZE s = win32host::clientSize(child());
    return Size{s.cx, s.cy};
  }
  // A click at the panel's point `x`, `y` (in 700 x 500 units) in pixels at `percent`.
  bool clickAt(int32_t x, int32_t y, int32_t percent) {
    POINT at{x * percent / 100, y * percent / 100};
    return ClientToScreen(child(), &at) &&
           startUnix("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
  }
  void writeUserZoom(int32_t percent) {
    std::filesystem::create_directories(settingsFolder.editorSettings().parent_path());
    std::ofstream(settingsFolder.editorSettings()) << "zoom=" << percent << "\n";
  }

  const SettingsFolder settingsFolder;
  HWND parent = nullptr;
  std::unique_ptr<TestHost> host;
};

TEST_F(EditorWindow, OpensAsA700By500ChildARealDragMovesASliderAndTheScreenShowsIt) {
  ERect* rect = nullptr;
  ASSERT_EQ(host->dispatch(kOpEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->right - rect->left, kWidth);
  EXPECT_EQ(rect->bottom - rect->top, kHeight);
  ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, parent), 1);
  idleFor(std::chrono::milliseconds(500));
  HWND child = this->child();
  ASSERT_NE(child, nullptr) << "the editor made exactly one child window of ours";
  EXPECT_EQ(childSize(), (Size{kWidth, kHeight}));
  EXPECT_TRUE(IsWindowVisible(child));

  // Drag the M1 TL handle from the bottom of its track (offset 53) up to offset 33, in screen pixels.
  POINT at{kSliderLeft + 12, kSliderTop};
  ASSERT_TRUE(ClientToScreen(child, &at));
  const float before = host->getParameter(kM1TL);
  auto move = [&](int offset) {
    return " mousemove " + std::to_string(at.x) + " " + std::to_string(at.y + offset) + " sleep 0.2";
  };
  ASSERT_TRUE(
      startUnix("xdotool" + move(53) + " mousedown 1 sleep 0.2" + move(43) + move(33) + " mouseup 1"));
  ASSERT_TRUE(idleUntil([&] { return !host->endEdits.empty(); })) << "the drag never ended";
  // (53 - 33) steps of 33/127 pixels: TL 76.
  EXPECT_EQ(before, 0.0f);
  EXPECT_NEAR(host->getParameter(kM1TL), 76.0f / 127.0f, 1e-6);
  EXPECT_EQ(host->beginEdits, std::vector<int32_t>{kM1TL});
  idleFor(std::chrono::milliseconds(300));

  // The X server's picture of the screen, written under a temporary name and renamed when complete.
  std::filesystem::remove("editor-window.png");
  ASSERT_TRUE(
      startUnix("/usr/bin/python3 -c 'from PIL import ImageGrab; ImageGrab.grab().save(\\\"shot.tmp.png\\\")'"
                " && mv shot.tmp.png editor-window.png"));
  ASSERT_TRUE(idleUntil([] { return std::filesystem::exists("editor-window.png"); })) << "no screenshot";
  std::ifstream in("editor-window.png", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::unique_ptr<CCanvas> shot = decodePng(bytes.data(), bytes.size());
  ASSERT_NE(shot, nullptr);
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(child, &origin));
  ASSERT_GE(shot->bounds().width(), origin.x + kWidth);
  ASSERT_GE(shot->bounds().height(), origin.y + kHeight);
  std::set<uint32_t> colours;
  for (int32_t y = 0; y < kHeight; y += 3) {
    const uint8_t* row = shot->row(origin.y + y);
    for (int32_t x = 0; x < kWidth; x += 3) {
      const uint8_t* p = row + 4 * (origin.x + x);
      colours.insert(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  }
  EXPECT_GT(colours.size(), 50u) << "the editor's area of the screen is blank";

  host->dispatch(kOpEditClose);
  EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr) << "close destroys the editor's window";
}

// The VST 2.4 content-scale call wins over the user's zoom: the window opens at 200 %, pointer events
// land at the scaled places, and an open window follows a new factor and asks the host for its size.
TEST_F(EditorWindow, OpensAt200PercentFromTheHostsContentScaleCall) {
  writeUserZoom(125);
  EXPECT_EQ(editorRect(), (Size{875, 625})) << "without the host's factor, the user's zoom";
  constexpr int32_t kScaleArg1 = fourCharCode('P', 'r', 'e', 'S'),
                    kScaleArg2 = fourCharCode('A', 'e', 'C', 's');
  ASSERT_EQ(host->dispatch(kOpVendorSpecific, kScaleArg1, kScaleArg2, nullptr, 2.0f), 1);
  EXPECT_EQ(editorRect(), (Size{1400, 1000}));
  ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, parent), 1);
  idleFor(std::chrono::milliseconds(500));
  EXPECT_EQ(childSize(), (Size{1400, 1000}));
  EXPECT_TRUE(host->sizeWindowRequests.empty()) << "the host learnt the size from the rectangle";

  ASSERT_EQ(host->getParameter(kM1AmsEn), 0.0f);
  ASSERT_TRUE(clickAt(kAmsEnX, kAmsEnY, 200));
  ASSERT_TRUE(idleUntil([&] { return host->getParameter(kM1AmsEn) == 1.0f; }))
      << "the click missed the button";

  ASSERT_EQ(host->dispatch(kOpVendorSpecific, kScaleArg1, kScaleArg2, nullptr, 1.5f), 1);
  idleFor(std::chrono::milliseconds(200));
  EXPECT_EQ(host->sizeWindowRequests, (std::vector<std::pair<int32_t, int32_t>>{{1050, 750}}));
  EXPECT_EQ(childSize(), (Size{1050, 750}));
  EXPECT_EQ(editorRect(), (Size{1050, 750}));
  host->dispatch(kOpEditClose);
}

// The user's zoom, remembered in %APPDATA%, opens every later editor at it.
TEST_F(EditorWindow, OpensAt200PercentFromTheUsersChoice) {
  writeUserZoom(200);
  EXPECT_EQ(editorRect(), (Size{1400, 1000}));
  ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, parent), 1);
  idleFor(std::chrono::milliseconds(300));
  EXPECT_EQ(childSize(), (Size{1400, 1000}));
  EXPECT_TRUE(host->sizeWindowRequests.empty());
  ASSERT_TRUE(clickAt(kAmsEnX, kAmsEnY, 200));
  ASSERT_TRUE(idleUntil([&] { return host->getParameter(kM1AmsEn) == 1.0f; }))
      << "the click missed the button";
  host->dispatch(kOpEditClose);
}

// Without the host's factor or a choice of the user, the window's DPI counts: a host aware of the
// screen's resolution on a 192 dpi screen gets a 200 % editor. Runs in a prefix set to 192 dpi.
class EditorWindowOnAScreenAt192Dpi : public EditorWindow {
 protected:
  void SetUp() override {
    // Before the host's window exists: the window takes the process's awareness when it is made.
    SetProcessDPIAware();
    EditorWindow::SetUp();
  }
};

TEST_F(EditorWindowOnAScreenAt192Dpi, OpensAt200Percent) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(dpi, 192) << "the prefix's resolution";
  EXPECT_EQ(editorRect(), (Size{1400, 1000}));
  ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, parent), 1);
  idleFor(std::chrono::milliseconds(300));
  EXPECT_EQ(childSize(), (Size{1400, 1000}));
  EXPECT_TRUE(host->sizeWindowRequests.empty()) << "the host learnt the size from the rectangle";
  ASSERT_TRUE(clickAt(kAmsEnX, kAmsEnY, 200));
  ASSERT_TRUE(idleUntil([&] { return host->getParameter(kM1AmsEn) == 1.0f; }))
      << "the click missed the button";
  host->dispatch(kOpEditClose);
}

}  // namespace
