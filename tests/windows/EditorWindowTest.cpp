// The editor of the Windows plug-in in a real window under wine and a virtual X server: opened as the
// child of a host window of ours, dragged with real pointer events from xdotool, and photographed by
// the X server. wine starts Unix programs but hands back no handle to wait on, so each outside step
// is awaited by its effect.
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
#include <thread>
#include <vector>

#include "editor/kit/CImageDecoder.h"
#include "tests/host/TestHost.h"

namespace {

constexpr int32_t kWidth = 700, kHeight = 500;
constexpr int32_t kM1TL = 11;
// The M1 TL slider's rectangle.
constexpr int32_t kSliderLeft = 240, kSliderTop = 207;
constexpr auto kPatience = std::chrono::seconds(20);

// Starts a Unix command line (through /bin/sh) from this Windows program.
bool startUnix(const std::string& command) {
  std::wstring line = L"Z:\\bin\\sh -c \"" + std::wstring(command.begin(), command.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  if (process.hProcess) CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
  return true;
}

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW c{};
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"ZelkTestHostWindow";
    RegisterClassW(&c);
    parent = CreateWindowExW(0, c.lpszClassName, L"Host", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                             nullptr, nullptr, c.hInstance, nullptr);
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
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      host->dispatch(kOpEditIdle);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  template <typename Done>
  bool idleUntil(Done done) {
    auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      idleFor(std::chrono::milliseconds(20));
    }
    return true;
  }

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
  HWND child = GetWindow(parent, GW_CHILD);
  ASSERT_NE(child, nullptr) << "the editor made a child window of ours";
  EXPECT_EQ(GetWindow(child, GW_HWNDNEXT), nullptr) << "exactly one";
  RECT client;
  ASSERT_TRUE(GetClientRect(child, &client));
  EXPECT_EQ(client.right - client.left, kWidth);
  EXPECT_EQ(client.bottom - client.top, kHeight);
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

}  // namespace
