// zelk-render --snapshot-editor: the PNG it writes is the editor as drawn offscreen.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/ZELKEdit.h"
#include "editor/kit/CFrame.h"
#include "editor/kit/CImageDecoder.h"
#include "plugin/ZELK.h"

namespace {

int run(const std::string& args) {
  int status = std::system((std::string(ZELK_RENDER) + " " + args + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EditorSnapshot, WritesTheEditorAsDrawnOffscreen) {
  const std::string path = "snapshot-test.png";
  std::remove(path.c_str());
  ASSERT_EQ(run("--snapshot-editor " + path), 0);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::unique_ptr<CCanvas> shot = decodePng(bytes.data(), bytes.size());
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->width(), 700);
  ASSERT_EQ(shot->height(), 500);

  ZELK plugin(nullptr);
  auto* editor = static_cast<ZELKEdit*>(plugin.getEditor());
  ASSERT_TRUE(editor->open(nullptr));
  editor->idle();
  const CCanvas& drawn = editor->getFrame()->getCanvas();
  int32_t differing = 0;
  for (int32_t y = 0; y < 500; ++y) {
    for (int32_t x = 0; x < 700; ++x) differing += shot->pixel(x, y) != drawn.pixel(x, y);
  }
  EXPECT_EQ(differing, 0);
}

TEST(EditorSnapshot, RefusesMissingOrBadArguments) {
  EXPECT_EQ(run("--snapshot-editor"), 2);
  EXPECT_EQ(run("--snapshot-editor out.png --program 128"), 2);
  EXPECT_EQ(run("--snapshot-editor out.png --program x"), 2);
  EXPECT_EQ(run("--snapshot-editor /nonexistent-folder/out.png"), 1);
}

}  // namespace
