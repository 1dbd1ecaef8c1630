// zelk-render --snapshot-editor: the PNG it writes is the editor as drawn offscreen, for the bank given
// or the starter bank beside the program, at the scale asked for.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/FmDriver.h"
#include "driver/ToneFile.h"
#include "editor/ZELKEdit.h"
#include "editor/kit/CFrame.h"
#include "editor/kit/CImageDecoder.h"
#include "formats/vst2/ZELK.h"
#include "tests/support/CanvasDetail.h"
#include "tests/support/SettingsFolder.h"

namespace {

// Runs the renderer built at ZELK_RENDER through the shell with all output discarded. It returns
// the exit code, or -1 when the process did not exit normally, so the tests can tell 0, 1 and 2
// apart.
int run(const std::string& args) {
  int status = std::system((std::string(ZELK_RENDER) + " " + args + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A missing or empty file gives an empty byte vector and so nullptr, which every caller asserts
// against before touching the canvas.
std::unique_ptr<CCanvas> readPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.empty() ? nullptr : decodePng(bytes.data(), bytes.size());
}

// Pixels in which `shot` differs from the editor of an instance holding `toneFile` over the default
// tones, showing `program`, drawn at `scale`.
int32_t differenceFromEditorOf(const CCanvas& shot, const std::string& toneFile, int32_t program,
                               double scale = 1.0) {
  const SettingsFolder noUserChoice;
  ZELK plugin(nullptr);
  // All ToneBank::kTones slots are reset before the import, so slots the file leaves alone hold
  // the default tone, as the comment above requires. The import must return 0.
  for (int32_t t = 0; t < ToneBank::kTones; ++t) plugin.instrument().driver().bank()[t] = Tone::defaultTone();
  EXPECT_EQ(ToneFile::importToneFile(plugin.instrument().driver().bank(), toneFile), 0);
  // The program is set before the editor opens, so the first drawing already shows it.
  plugin.setProgram(program);
  auto* editor = plugin.zelkEditor();
  editor->setScale(scale);
  // Opened with no parent window and idled once before its frame's canvas is read.
  EXPECT_TRUE(editor->open(nullptr));
  editor->idle();
  const CCanvas& drawn = editor->getFrame()->getCanvas();
  // These are EXPECT and not ASSERT, so the count still runs. Each pixel whose colour differs adds
  // one, so 0 means the two images are identical.
  EXPECT_EQ(drawn.width(), shot.width());
  EXPECT_EQ(drawn.height(), shot.height());
  int32_t differing = 0;
  for (int32_t y = 0; y < drawn.height(); ++y) {
    for (int32_t x = 0; x < drawn.width(); ++x) differing += shot.pixel(x, y) != drawn.pixel(x, y);
  }
  // Pairs with the open above; each call opens and closes its own editor.
  editor->close();
  return differing;
}

// Written once per test process into the working directory on the first call. Later calls get the
// same name back without rewriting the file. The tests show this bank as program 1.
const std::string& snapshotBank() {
  static const std::string toneFile = [] {
    const std::string name = "snapshot-bank.opm";
    std::ofstream(name) << "@:1 Snap\n"
                           "LFO: 10 20 30 1 4\n"
                           "CH: 64 5 4 1 2 120 0\n"
                           "M1: 20 5 3 6 4 40 1 2 3 0 0\n"
                           "C1: 31 0 0 4 0 0 0 1 0 0 0\n"
                           "M2: 12 9 2 5 7 60 2 3 0 1 0\n"
                           "C2: 25 3 1 9 2 10 1 1 0 0 0\n";
    return name;
  }();
  return toneFile;
}

TEST(EditorSnapshot, DrawsTheGivenBanksProgramAsTheEditorDoes) {
  const std::string& toneFile = snapshotBank();
  const std::string path = "snapshot-test.png";
  // Removes any PNG from an earlier run, so a stale file cannot satisfy the read below.
  std::remove(path.c_str());
  ASSERT_EQ(run("--snapshot-editor " + path + " --bank " + toneFile + " --program 1"), 0);
  std::unique_ptr<CCanvas> shot = readPng(path);
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->width(), 700);
  ASSERT_EQ(shot->height(), 500);
  // Program 1 must match pixel for pixel, while program 0 must differ. This proves that --program
  // changes what is drawn.
  EXPECT_EQ(differenceFromEditorOf(*shot, toneFile, 1), 0);
  EXPECT_GT(differenceFromEditorOf(*shot, toneFile, 0), 0) << "program 1's tone and number are shown";
}

TEST(EditorSnapshot, WithoutABankShowsTheStarterBankBesideTheProgram) {
  // The source tree path locates the starter bank. Without --bank, the shot must match program 0
  // of resources/default-bank.opm.
  const char* source = std::getenv("ZELK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string path = "snapshot-starter.png";
  std::remove(path.c_str());
  ASSERT_EQ(run("--snapshot-editor " + path), 0);
  std::unique_ptr<CCanvas> shot = readPng(path);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(differenceFromEditorOf(*shot, std::string(source) + "/resources/default-bank.opm", 0), 0);
}

TEST(EditorSnapshot, At200PercentThePanelIs1400By1000AndDrawnAtThatSizeNotEnlarged) {
  const std::string& toneFile = snapshotBank();
  ASSERT_EQ(run("--snapshot-editor snapshot-100.png --bank " + toneFile + " --program 1"), 0);
  ASSERT_EQ(run("--snapshot-editor snapshot-200.png --bank " + toneFile + " --program 1 --scale 2"), 0);
  std::unique_ptr<CCanvas> one = readPng("snapshot-100.png");
  std::unique_ptr<CCanvas> two = readPng("snapshot-200.png");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->width(), 1400);
  ASSERT_EQ(two->height(), 1000);
  // The 200 % shot must equal the editor drawn in process at scale 2.0.
  EXPECT_EQ(differenceFromEditorOf(*two, toneFile, 1, 2.0), 0);

  // Each region against the 100 % snapshot with its pixels doubled: the program label's text "002"
  // (148, 90, 20 x 16), the M1 TL slider's value text, the logo of the background image and the
  // algorithm picture differ from it and have edges finer than a doubled pixel, which it cannot have.
  const CRect regions[] = {CRect::ofSize(148, 90, 20, 16), CRect::ofSize(240, 207, 24, 20),
                           CRect{510, 25, 680, 70}, CRect{225, 25, 321, 121}};
  for (const CRect& unit : regions) {
    // Regions are given in 100 % units, and r is the same region at 200 %. For example,
    // ofSize(148, 90, 20, 16) becomes left 296, top 180, right 336, bottom 212, which is 40 x 32.
    const CRect r{2 * unit.left, 2 * unit.top, 2 * unit.right, 2 * unit.bottom};
    CCanvas doubled(1400, 1000);
    int32_t differing = 0;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        // Halving x and y maps each 200 % pixel to its 100 % source, so every source pixel fills a
        // 2 x 2 block of doubled.
        const CColor c = one->pixel(x / 2, y / 2);
        doubled.fill(CRect::ofSize(x, y, 1, 1), c, doubled.bounds());
        differing += two->pixel(x, y) != c;
      }
    }
    // Doubling alone cannot produce edges finer than a 2 x 2 block, so finerThanDoubled must find
    // none in doubled.
    EXPECT_EQ(finerThanDoubled(doubled, r), 0);
    // More than a fiftieth of the region must differ from plain doubling, which for 40 x 32 means
    // over 25 pixels. The 200 % shot must also show over 10 fine edges.
    EXPECT_GT(differing, r.width() * r.height() / 50) << unit.left << "," << unit.top;
    EXPECT_GT(finerThanDoubled(*two, r), 10) << unit.left << "," << unit.top;
  }
}

// Exit code 2 marks missing or malformed arguments: no output path, program 128, non-numeric
// values, and scales 0.5 or 3.5. Exit code 1 marks an unwritable output path, an unreadable bank,
// or a bank file that is refused.
TEST(EditorSnapshot, RefusesMissingOrBadArguments) {
  EXPECT_EQ(run("--snapshot-editor"), 2);
  EXPECT_EQ(run("--snapshot-editor out.png --program 128"), 2);
  EXPECT_EQ(run("--snapshot-editor out.png --program x"), 2);
  EXPECT_EQ(run("--snapshot-editor /nonexistent-folder/out.png"), 1);
  EXPECT_EQ(run("--snapshot-editor out.png --bank /nonexistent-folder/bank.opm"), 1);
  EXPECT_EQ(run("--snapshot-editor out.png --bank bank.txt"), 1);
  EXPECT_EQ(run("--snapshot-editor out.png --scale 0.5"), 2);
  EXPECT_EQ(run("--snapshot-editor out.png --scale 3.5"), 2);
  EXPECT_EQ(run("--snapshot-editor out.png --scale x"), 2);
  EXPECT_EQ(run("--snapshot-editor out.png --scale"), 2);
}

}  // namespace
