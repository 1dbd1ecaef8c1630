#include <gtest/gtest.h>

#include <sstream>

#include "tools/RegisterStream.h"

namespace {

TEST(RegisterStream, ReadsDecimalAndHexadecimalAndSkipsCommentsAndBlankLines) {
  std::istringstream in(
      "# full load\n"
      "\n"
      "0 0 0x20 0xC7\n"
      "  2\t17 40 255\r\n"
      "1 0 0X08 0x7f  \n"
      "   # indented comment\n");
  std::vector<StreamWrite> w;
  std::string error;
  ASSERT_TRUE(parseRegisterStream(in, w, error)) << error;
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].block, 0);
  EXPECT_EQ(w[0].reg, 0x20);
  EXPECT_EQ(w[0].value, 0xC7);
  EXPECT_EQ(w[0].line, 3);
  // Ordered by block, line order kept within a block.
  EXPECT_EQ(w[1].block, 1);
  EXPECT_EQ(w[1].reg, 0x08);
  EXPECT_EQ(w[1].value, 0x7F);
  EXPECT_EQ(w[2].block, 2);
  EXPECT_EQ(w[2].frame, 17);
  EXPECT_EQ(w[2].value, 255);
  EXPECT_EQ(w[2].line, 4);
}

TEST(RegisterStream, MalformedLinesAreReportedWithTheirNumber) {
  const char* bad[] = {
      "0 0 8",             // too few fields
      "0 0 8 1 2",         // too many
      "0 0 256 1",         // register out of range
      "0 0 8 0x100",       // value out of range
      "-1 0 8 1",          // negative block
      "0 -3 8 1",          // negative frame
      "0 0 8 1x",          // trailing garbage in a number
      "0 0 0x 1",          // prefix without digits
      "a b c d",           // not numbers
      "0 3000000000 8 1",  // frame beyond 32 bits
  };
  for (const char* line : bad) {
    std::istringstream in(std::string("0 0 1 2\n# ok\n") + line + "\n0 0 3 4\n");
    std::vector<StreamWrite> w;
    std::string error;
    EXPECT_FALSE(parseRegisterStream(in, w, error)) << line;
    EXPECT_EQ(error.rfind("line 3:", 0), 0u) << error;
  }
}

}  // namespace
