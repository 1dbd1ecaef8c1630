// The editor in a real X11 window, as a host shows it: the built plug-in loaded by the test host,
// opened in a parent window of ours, operated with real pointer events from xdotool. Runs under Xvfb.
#include <gtest/gtest.h>
#include <png.h>

// After gtest: Xlib defines macros (None, Bool) that clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/kit/COptionMenu.h"
#include "tests/host/TestHost.h"
#include "tests/support/SettingsFolder.h"
#include "tests/support/X11HostWindow.h"

namespace {

constexpr int32_t kWidth = 700, kHeight = 500;
// The host's window holds the editor at up to 200 %.
constexpr int32_t kParentWidth = 1400, kParentHeight = 1000;
constexpr int32_t kM1TL = 11;
// The M1 TL slider's rectangle.
constexpr int32_t kSliderLeft = 240, kSliderTop = 207;

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "needs an X server (the test runs under xvfb-run)";
    parent = x11host::createHostWindow(display, kParentWidth, kParentHeight);
    // Fontconfig keeps process-wide tables that live until the process ends; hosts keep plug-ins
    // loaded, and so does this test, or the leak checker would count them when the library goes.
    resident = dlopen(TestHost::builtPlugin().c_str(), RTLD_NOW | RTLD_NODELETE);
    ASSERT_NE(resident, nullptr);
    host = std::make_unique<TestHost>(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
    ASSERT_TRUE(host->hasEffect());
    host->start();
  }
  void TearDown() override {
    host.reset();
    if (display) {
      XDestroyWindow(display, parent);
      XCloseDisplay(display);
    }
  }
  // Gives the editor the host's idle calls for a while, as a host's timer does.
  void idleFor(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      host->dispatch(kOpEditIdle);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  Window editorWindow() { return x11host::onlyChild(display, parent); }
  static int xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }
  void openEditor() {
    ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
    idleFor(std::chrono::milliseconds(300));
  }
  std::pair<int, int> editorRect() {
    ERect* rect = nullptr;
    EXPECT_EQ(host->dispatch(kOpEditGetRect, 0, 0, &rect), 1);
    return rect ? std::pair<int, int>{rect->right - rect->left, rect->bottom - rect->top}
                : std::pair<int, int>{};
  }
  std::pair<int, int> editorWindowSize() {
    XSync(display, False);
    XWindowAttributes a;
    Window child = editorWindow();
    if (child == 0 || !XGetWindowAttributes(display, child, &a)) return {};
    return {a.width, a.height};
  }

  const SettingsFolder settingsFolder;
  Display* display = nullptr;
  void* resident = nullptr;
  Window parent = 0;
  std::unique_ptr<TestHost> host;
};

bool writePng(XImage* image, const char* path) {
  std::vector<uint8_t> rgba(static_cast<size_t>(image->width) * image->height * 4);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      uint8_t* o = &rgba[(static_cast<size_t>(y) * image->width + x) * 4];
      o[0] = static_cast<uint8_t>((p & image->red_mask) >> 16);
      o[1] = static_cast<uint8_t>((p & image->green_mask) >> 8);
      o[2] = static_cast<uint8_t>(p & image->blue_mask);
      o[3] = 255;
    }
  }
  png_image out;
  std::memset(&out, 0, sizeof out);
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(image->width);
  out.height = static_cast<png_uint_32>(image->height);
  out.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&out, path, 0, rgba.data(), image->width * 4, nullptr) != 0;
}

TEST_F(EditorWindow, OpensAsAChildWindowARealDragMovesASliderAndTheLearnTargetFollows) {
  ERect* rect = nullptr;
  ASSERT_EQ(host->dispatch(kOpEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->right - rect->left, kWidth);
  EXPECT_EQ(rect->bottom - rect->top, kHeight);
  ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
  idleFor(std::chrono::milliseconds(300));
  Window child = editorWindow();
  ASSERT_NE(child, 0u) << "the editor made one child window of ours";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, child, &a));
  EXPECT_EQ(a.width, kWidth);
  EXPECT_EQ(a.height, kHeight);
  EXPECT_EQ(a.map_state, IsViewable);

  // Drag the M1 TL handle from the bottom of its track (offset 53) up to offset 33.
  const float before = host->getParameter(kM1TL);
  const int x = kSliderLeft + 12;
  auto at = [&](int offset) {
    return " mousemove " + std::to_string(x) + " " + std::to_string(kSliderTop + offset);
  };
  ASSERT_EQ(xdotool(at(53) + " mousedown 1"), 0);
  ASSERT_EQ(xdotool(at(43)), 0);
  ASSERT_EQ(xdotool(at(33) + " mouseup 1"), 0);
  for (int i = 0; i < 100 && host->endEdits.empty(); ++i) idleFor(std::chrono::milliseconds(20));
  // (53 - 33) steps of 33/127 pixels: TL 76.
  EXPECT_EQ(before, 0.0f);
  EXPECT_NEAR(host->getParameter(kM1TL), 76.0f / 127.0f, 1e-6);
  EXPECT_EQ(host->beginEdits, std::vector<int32_t>{kM1TL});
  EXPECT_EQ(host->endEdits, std::vector<int32_t>{kM1TL});

  // The slider holds the focus: the next unconsumed controller is learned onto it.
  host->processEvents({{0, 0xB0, 64, 127}});
  EXPECT_EQ(host->getParameter(kM1TL), 1.0f);
  host->processEvents({{0, 0xB0, 66, 0}});
  EXPECT_EQ(host->getParameter(kM1TL), 1.0f);
  idleFor(std::chrono::milliseconds(200));

  // A screenshot of the window: its size and a picture, not a blank.
  XImage* shot = XGetImage(display, child, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->width, kWidth);
  EXPECT_EQ(shot->height, kHeight);
  std::set<unsigned long> colours;
  for (int y = 0; y < kHeight; y += 3) {
    for (int xx = 0; xx < kWidth; xx += 3) colours.insert(XGetPixel(shot, xx, y));
  }
  EXPECT_GT(colours.size(), 50u);
  EXPECT_TRUE(writePng(shot, "editor-window.png"));
  XDestroyImage(shot);

  host->dispatch(kOpEditClose);
  XSync(display, False);
  EXPECT_EQ(editorWindow(), 0u) << "close destroys the editor's window";
  // A later open builds everything anew, again in decimal display.
  ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
  idleFor(std::chrono::milliseconds(100));
  EXPECT_NE(editorWindow(), 0u);
  host->dispatch(kOpEditClose);
}

// The host's audio thread: renders blocks, with the block's events first, until stopped; sends one
// controller when asked to.
class AudioThread {
 public:
  explicit AudioThread(TestHost& host)
      : thread_([this, &host] {
          id_.store(std::this_thread::get_id());
          while (!stop_.load()) {
            std::vector<TestHost::MidiMessage> events;
            if (controller_.exchange(false)) events.push_back({0, 0xB0, 64, 100});
            host.processEvents(events);
            host.render(512);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~AudioThread() {
    stop_.store(true);
    thread_.join();
  }
  std::thread::id id() const { return id_.load(); }
  void sendController() { controller_.store(true); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> controller_{false};
  std::atomic<std::thread::id> id_{};
  std::thread thread_;
};

// What a host records from the editor: one gesture per drag, wheel notch and typed digit, each value
// through the automate request, all from the thread that runs the editor while the audio thread renders.
TEST_F(EditorWindow, EditsReachTheHostAsAutomationAndNeverFromTheAudioThread) {
  ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
  idleFor(std::chrono::milliseconds(300));
  const std::thread::id ui = std::this_thread::get_id();
  AudioThread audio(*host);
  host->clearEditRequests();
  using Request = TestHost::EditRequest;
  auto waitForEnd = [&] {
    for (int i = 0; i < 150 && host->endEdits.empty(); ++i) idleFor(std::chrono::milliseconds(20));
    idleFor(std::chrono::milliseconds(50));
  };

  // A real drag of the M1 TL handle from offset 53 up to offset 33.
  const int x = kSliderLeft + 12;
  auto at = [&](int offset) {
    return " mousemove " + std::to_string(x) + " " + std::to_string(kSliderTop + offset);
  };
  ASSERT_EQ(xdotool(at(53) + " mousedown 1"), 0);
  idleFor(std::chrono::milliseconds(60));
  ASSERT_EQ(xdotool(at(43)), 0);
  idleFor(std::chrono::milliseconds(60));
  ASSERT_EQ(xdotool(at(33) + " mouseup 1"), 0);
  waitForEnd();
  std::vector<Request> drag = host->editRequests();
  ASSERT_GE(drag.size(), 3u);
  EXPECT_EQ(drag.front(), (Request{kHostBeginEdit, kM1TL, 0.0f, ui}));
  EXPECT_EQ(drag.back(), (Request{kHostEndEdit, kM1TL, 0.0f, ui}));
  for (size_t i = 1; i + 1 < drag.size(); ++i) {
    EXPECT_EQ(drag[i].opcode, kHostAutomate) << i;
    EXPECT_EQ(drag[i].index, kM1TL) << i;
    EXPECT_EQ(drag[i].thread, ui) << i;
  }
  // (53 - 33) steps of 33/127 pixels: TL 76, which the host reads back as it was told.
  EXPECT_EQ(drag[drag.size() - 2].value, 76.0f / 127.0f);
  EXPECT_EQ(host->getParameter(kM1TL), 76.0f / 127.0f);

  // A wheel notch up and a typed digit are one gesture each: 77, then 775 keeps its last two digits.
  struct Step {
    const char* what;
    std::function<void()> act;
    int32_t value;
  };
  const Step steps[] = {
      {"wheel notch", [&] { ASSERT_EQ(xdotool("click 4"), 0); }, 77},
      {"typed digit", [&] { host->dispatch(kOpEditKeyDown, '5'); }, 75},
  };
  for (const Step& step : steps) {
    host->clearEditRequests();
    step.act();
    waitForEnd();
    const float v = static_cast<float>(step.value) / 127.0f;
    EXPECT_EQ(host->editRequests(), (std::vector<Request>{{kHostBeginEdit, kM1TL, 0.0f, ui},
                                                          {kHostAutomate, kM1TL, v, ui},
                                                          {kHostEndEdit, kM1TL, 0.0f, ui}}))
        << step.what;
    EXPECT_EQ(host->getParameter(kM1TL), v) << step.what;
  }

  // A click arms the slider for MIDI learn; the controller that the audio thread then learns onto it
  // is announced from the editor's thread as a display update, and the learned value is not automated.
  ASSERT_EQ(xdotool(at(33) + " click 1"), 0);
  waitForEnd();
  host->clearEditRequests();
  audio.sendController();
  for (int i = 0; i < 150 && host->editRequests().empty(); ++i) idleFor(std::chrono::milliseconds(20));
  idleFor(std::chrono::milliseconds(100));
  EXPECT_EQ(host->editRequests(), (std::vector<Request>{{kHostUpdateDisplay, 0, 0.0f, ui}}));
  EXPECT_NE(audio.id(), ui);
  host->dispatch(kOpEditClose);
}

// The user chose 150 % earlier: the window is 1050 x 750 and real pointer events at the scaled places
// reach the controls at their place on the panel.
TEST_F(EditorWindow, At150PercentARealDragSetsTheSlidersParameterAndAClickTheButtonsValue) {
  std::filesystem::create_directories(settingsFolder.editorSettings().parent_path());
  std::ofstream(settingsFolder.editorSettings()) << "zoom=150\n";
  EXPECT_EQ(editorRect(), (std::pair<int, int>{1050, 750}));
  openEditor();
  EXPECT_EQ(editorWindowSize(), (std::pair<int, int>{1050, 750}));
  EXPECT_TRUE(host->sizeWindowRequests.empty()) << "the host learnt the size from the rectangle";

  // The M1 TL handle dragged from offset 53 of its track to offset 33, in pixels at 150 %.
  const int x = (kSliderLeft + 12) * 3 / 2;
  auto at = [&](int offset) {
    return " mousemove " + std::to_string(x) + " " + std::to_string((kSliderTop + offset) * 3 / 2);
  };
  ASSERT_EQ(xdotool(at(53) + " mousedown 1"), 0);
  ASSERT_EQ(xdotool(at(43)), 0);
  ASSERT_EQ(xdotool(at(33) + " mouseup 1"), 0);
  for (int i = 0; i < 100 && host->endEdits.empty(); ++i) idleFor(std::chrono::milliseconds(20));
  EXPECT_NEAR(host->getParameter(kM1TL), 76.0f / 127.0f, 1e-6);

  // The M1 AMS-En button (parameter 21) at 84, 156, 20 x 13.
  constexpr int32_t kM1AmsEn = 21;
  ASSERT_EQ(host->getParameter(kM1AmsEn), 0.0f);
  ASSERT_EQ(xdotool("mousemove " + std::to_string((84 + 10) * 3 / 2) + " " +
                    std::to_string((156 + 6) * 3 / 2) + " click 1"),
            0);
  for (int i = 0; i < 100 && host->getParameter(kM1AmsEn) == 0.0f; ++i)
    idleFor(std::chrono::milliseconds(20));
  EXPECT_EQ(host->getParameter(kM1AmsEn), 1.0f);
  host->dispatch(kOpEditClose);
}

TEST_F(EditorWindow, AZoomChosenWithRealClicksAsksTheHostAndTheNextEditorOpensAtIt) {
  EXPECT_EQ(editorRect(), (std::pair<int, int>{700, 500}));
  openEditor();
  ASSERT_EQ(editorWindowSize(), (std::pair<int, int>{700, 500}));
  // A right click on the background at 550, 150 opens the menu there; its fifth item is 200 %.
  ASSERT_EQ(xdotool("mousemove 550 150 click 3"), 0);
  idleFor(std::chrono::milliseconds(300));
  const int itemY = 150 + 1 + COptionMenu::kItemHeight * 4 + COptionMenu::kItemHeight / 2;
  ASSERT_EQ(xdotool("mousemove 600 " + std::to_string(itemY) + " click 1"), 0);
  for (int i = 0; i < 100 && host->sizeWindowRequests.empty(); ++i) idleFor(std::chrono::milliseconds(20));
  EXPECT_EQ(host->sizeWindowRequests, (std::vector<std::pair<int32_t, int32_t>>{{1400, 1000}}));
  EXPECT_EQ(editorWindowSize(), (std::pair<int, int>{1400, 1000}));
  host->dispatch(kOpEditClose);

  EXPECT_EQ(editorRect(), (std::pair<int, int>{1400, 1000}));
  openEditor();
  EXPECT_EQ(editorWindowSize(), (std::pair<int, int>{1400, 1000}));
  host->dispatch(kOpEditClose);
  // Another instance too, as after a restart of the host.
  TestHost other(TestHost::builtPlugin(), TestHost::withoutDefaultBank());
  ERect* rect = nullptr;
  ASSERT_EQ(other.dispatch(kOpEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->right - rect->left, 1400);
  EXPECT_EQ(rect->bottom - rect->top, 1000);
  EXPECT_EQ(host->sizeWindowRequests.size(), 1u);
}

// Without a choice of the user the screen counts: the desktop's Xft.dpi (the resources xrdb loads into
// the server), else the server's resolution (100 dpi here, the 100 % step).
TEST_F(EditorWindow, WithoutAChoiceTheDesktopsXftDpiSetsTheZoom) {
  const Window root = DefaultRootWindow(display);
  const Atom resources = XInternAtom(display, "RESOURCE_MANAGER", False);
  const char text[] = "Xft.antialias:\t1\nXft.dpi:\t144\n";
  XChangeProperty(display, root, resources, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text), static_cast<int>(sizeof text - 1));
  XSync(display, False);
  EXPECT_EQ(editorRect(), (std::pair<int, int>{1050, 750}));
  openEditor();
  EXPECT_EQ(editorWindowSize(), (std::pair<int, int>{1050, 750}));
  host->dispatch(kOpEditClose);
  XDeleteProperty(display, root, resources);
  XSync(display, False);
  EXPECT_EQ(editorRect(), (std::pair<int, int>{700, 500}));
}

// Pixels of the window's `area` that differ between two screenshots.
int countDifferences(XImage* a, XImage* b, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) n += XGetPixel(a, x, y) != XGetPixel(b, x, y);
  }
  return n;
}

TEST_F(EditorWindow, RealClicksOpenAndCloseTheAboutBox) {
  ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
  idleFor(std::chrono::milliseconds(300));
  Window child = editorWindow();
  ASSERT_NE(child, 0u);
  auto shot = [&] { return XGetImage(display, child, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap); };
  XImage* closed = shot();
  // The picture covers 100, 50 to 390, 190; the logo's click area is 510, 25 to 680, 70.
  ASSERT_EQ(xdotool("mousemove 560 45 click 1"), 0);
  idleFor(std::chrono::milliseconds(300));
  XImage* open = shot();
  EXPECT_GT(countDifferences(closed, open, 100, 50, 390, 190), 5000) << "the picture is shown";
  ASSERT_EQ(xdotool("mousemove 560 45 click 1"), 0);  // beside the picture: ignored
  idleFor(std::chrono::milliseconds(300));
  XImage* still = shot();
  EXPECT_EQ(countDifferences(open, still, 100, 50, 390, 190), 0);
  ASSERT_EQ(xdotool("mousemove 200 150 click 1"), 0);  // on the picture: closes it
  idleFor(std::chrono::milliseconds(300));
  XImage* again = shot();
  EXPECT_EQ(countDifferences(closed, again, 0, 0, kWidth, kHeight), 0) << "the panel as before";
  for (XImage* image : {closed, open, still, again}) XDestroyImage(image);
  host->dispatch(kOpEditClose);
}

// Import through the real chooser path: the plug-in finds "zenity" on PATH, starts it without a shell
// and reads the path it prints, while the host's idle goes on.
TEST_F(EditorWindow, ImportRunsTheDesktopChooserAndLoadsTheFileItNames) {
  char pattern[] = "/tmp/zelk-window-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string bank = dir + "/chosen bank.opm";
  {
    std::ofstream(bank) << "@:0 Chosen\nM1: 31 0 0 4 0 50 0 1 0 0 0\n";
    std::ofstream script(dir + "/zenity");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << dir << "/args'\n"
           << "sleep 0.3\nprintf '%s\\n' '" << bank << "'\n";
  }
  chmod((dir + "/zenity").c_str(), 0755);
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir + ":" + savedPath).c_str(), 1);

  ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
  idleFor(std::chrono::milliseconds(300));
  Window child = editorWindow();
  ASSERT_NE(child, 0u);
  ASSERT_EQ(host->getParameter(kM1TL), 0.0f);
  ASSERT_EQ(xdotool("mousemove 25 16 click 1"), 0);  // the Import button at 15, 10
  for (int i = 0; i < 250 && host->getParameter(kM1TL) == 0.0f; ++i) idleFor(std::chrono::milliseconds(20));
  EXPECT_NEAR(host->getParameter(kM1TL), 50.0f / 127.0f, 1e-6);
  // The host hears of the new bank (and re-reads names) through one display update, no parameter edit.
  EXPECT_EQ(host->editRequests(),
            (std::vector<TestHost::EditRequest>{{kHostUpdateDisplay, 0, 0.0f, std::this_thread::get_id()}}));

  std::vector<std::string> args;
  std::ifstream recorded(dir + "/args");
  for (std::string line; std::getline(recorded, line);) args.push_back(line);
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[0], "--file-selection");
  EXPECT_EQ(args[1], "--title=Import OPM Tone data by txt");
  EXPECT_EQ(args[2], "--file-filter=OPM File {*.opm} | *.opm");
  char owner[32];
  std::snprintf(owner, sizeof owner, "--attach=0x%lx", static_cast<unsigned long>(parent));
  EXPECT_EQ(args.back(), owner) << "the dialog belongs to the host's top-level window";

  host->dispatch(kOpEditClose);
  setenv("PATH", savedPath.c_str(), 1);
  std::filesystem::remove_all(dir);
}

// The fault seen in a real host: without a file chooser, Import shows a text wider than its box, and
// pieces of it stayed on the panel after it went. Now it fits its box, and once it expires the window
// shows exactly the panel it showed before, also after the editor is closed and opened again.
TEST_F(EditorWindow, AResultTextLeavesNoTraceInTheWindowWhenItGoes) {
  char pattern[] = "/tmp/zelk-nochooser-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", pattern, 1);  // no zenity, no kdialog
  // The pointer tool is still found on the usual path.
  auto click = [&](const std::string& args) {
    return std::system(("/usr/bin/env PATH='" + savedPath + "' xdotool " + args).c_str());
  };
  auto openEditor = [&] {
    ASSERT_EQ(host->dispatch(kOpEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
    idleFor(std::chrono::milliseconds(300));
  };
  auto shot = [&] {
    XSync(display, False);
    return XGetImage(display, editorWindow(), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  };
  // The status box: three lines below the logo.
  const int boxLeft = 486, boxTop = 80, boxRight = 694, boxBottom = 124;
  openEditor();
  ASSERT_NE(editorWindow(), 0u);
  XImage* before = shot();
  ASSERT_EQ(click("mousemove 25 16 click 1"), 0);  // Import, with no chooser to run
  idleFor(std::chrono::milliseconds(400));
  XImage* shown = shot();
  EXPECT_TRUE(writePng(shown, "editor-window-result-text.png"));
  const int all = countDifferences(before, shown, 0, 0, kWidth, kHeight);
  const int inBox = countDifferences(before, shown, boxLeft, boxTop, boxRight, boxBottom);
  EXPECT_GT(inBox, 200) << "the text is shown";
  EXPECT_EQ(all, inBox) << "and nothing of it lies outside its box";
  idleFor(std::chrono::milliseconds(4600));  // it shows for four seconds
  XImage* after = shot();
  EXPECT_EQ(countDifferences(before, after, 0, 0, kWidth, kHeight), 0) << "the panel as before";

  ASSERT_EQ(click("mousemove 25 16 click 1"), 0);
  idleFor(std::chrono::milliseconds(400));
  host->dispatch(kOpEditClose);
  openEditor();
  XImage* reopened = shot();
  EXPECT_EQ(countDifferences(before, reopened, 0, 0, kWidth, kHeight), 0) << "reopened without a trace";
  for (XImage* image : {before, shown, after, reopened}) XDestroyImage(image);
  host->dispatch(kOpEditClose);
  setenv("PATH", savedPath.c_str(), 1);
  std::filesystem::remove_all(pattern);
}

}  // namespace
