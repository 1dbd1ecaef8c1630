/*
 * Checks the text tone-file writer and reader against a ToneBank. exportToneFile writes a fixed
 * comment header and then, for every tone, a header line with number and name followed by LFO, CH
 * and four operator lines. importToneFile reads that text back and returns 0, or a code joining an
 * error kind with the number of the line the error was found on. The read cases cover line ends,
 * long lines, clamping, and syntax and count errors, and show that a failed import leaves the bank
 * untouched.
 */
#include "driver/ToneFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/TempFolder.h"

namespace {

constexpr int32_t kSyntax = 2 << 28;
constexpr int32_t kTooFew = 3 << 28;
constexpr int32_t kCannotOpen = 1 << 28;

bool sameTone(const Tone& a, const Tone& b) {
  return std::memcmp(&a, &b, sizeof(Tone)) == 0;
}
bool sameBank(const ToneBank& a, const ToneBank& b) {
  for (int32_t t = 0; t < ToneBank::kTones; ++t) {
    if (!sameTone(a[t], b[t])) return false;
  }
  return true;
}

// Every tone except those listed is still the default tone.
void expectOthersDefault(const ToneBank& bank, std::initializer_list<int32_t> changed) {
  Tone fresh = Tone::defaultTone();
  for (int32_t t = 0; t < ToneBank::kTones; ++t) {
    // Tones listed in changed are skipped, so an empty list checks every tone.
    if (std::find(changed.begin(), changed.end(), t) != changed.end()) continue;
    EXPECT_TRUE(sameTone(bank[t], fresh)) << "tone " << t;
  }
}

// The text of a file as the export writes the default tone n.
std::string defaultToneText(int32_t n) {
  // Each value is right-aligned in three columns, with one space before every value except the
  // first, which directly follows the tag. Each tone begins with an empty line and every line ends
  // in CR LF.
  std::string text = "\r\n@:" + std::to_string(n) + " init\r\n";
  text += "LFO:  0   0   0   0   0\r\n";
  text += "CH: 64   0   0   0   0  64   0\r\n";
  for (const char* op : {"M1", "C1", "M2", "C2"}) {
    text += std::string(op) + ": 31   0   0   4   0   0   0   1   0   0   0\r\n";
  }
  return text;
}

// Written once at the top of every export, before tone 0.
const std::string kCommentLines =
    "//Quorlind sound bank Vizaved Ver2002.04.22 \r\n"
    "//LFO: LFRQ AMD PMD WF NFRQ\r\n"
    "//@:[Num] [Name]\r\n"
    "//CH: PAN\tFL CON AMS PMS SLOT NE\r\n"
    "//[OPname]: AR D1R D2R\tRR D1L\tTL\tKS MUL DT1 DT2 AMS-EN\r\n";

TEST(ToneFileExport, DefaultBankMatchesTheLayoutByteForByte) {
  TempFolder folder;
  ToneBank bank;
  ASSERT_EQ(ToneFile::exportToneFile(bank, folder / "bank.opm"), 0);
  std::string expected = kCommentLines;
  for (int32_t n = 0; n < ToneBank::kTones; ++n) expected += defaultToneText(n);
  EXPECT_EQ(TempFolder::read(folder / "bank.opm"), expected);
}

TEST(ToneFileExport, FieldsAndOperatorsInTheirWrittenOrder) {
  TempFolder folder;
  ToneBank bank;
  Tone& t = bank[1];
  t.LFRQ = 200;
  t.AMD = 1;
  t.PMD = 2;
  t.WF = 3;
  t.NFRQ = 31;
  t.PAN = 5;
  t.FL = 6;
  t.CON = 7;
  t.AMS = 3;
  t.PMS = 4;
  t.SLOT = 120;
  t.NE = 128;
  // Storage order M1, M2, C1, C2: each operator gets a distinct AR and TL, written as M1, C1, M2, C2.
  for (int32_t s = 0; s < 4; ++s) {
    ToneOperator& o = t.op[s];
    // The expected lines show AR taken from 20 + s and TL from 10 + s. C1, in storage slot 2,
    // therefore writes 22 and 12, and M2, in slot 1, writes 21 and 11.
    o = ToneOperator{10 + s, 1, 20 + s, 2, 3, 4, 1, 5, 6, 2, 128};
  }
  // The negative DT1 is written with its sign, and the TL of 1234 widens its column past three
  // characters.
  t.op[kStoreC2].DT1 = -5;
  t.op[kStoreC2].TL = 1234;
  t.setName("Brass 1");
  ASSERT_EQ(ToneFile::exportToneFile(bank, folder / "bank.opm"), 0);
  std::string text = TempFolder::read(folder / "bank.opm");
  const std::string expected =
      "\r\n@:1 Brass 1\r\n"
      "LFO:200   1   2   3  31\r\n"
      "CH:  5   6   7   3   4 120 128\r\n"
      "M1: 20   2   3   4   1  10   1   6   5   2 128\r\n"
      "C1: 22   2   3   4   1  12   1   6   5   2 128\r\n"
      "M2: 21   2   3   4   1  11   1   6   5   2 128\r\n"
      "C2: 23   2   3   4   1 1234   1   6  -5   2 128\r\n";
  // The block is searched for rather than compared whole, since the file also holds the comment
  // header and every other tone.
  EXPECT_NE(text.find(expected), std::string::npos) << text.substr(0, 900);
}

TEST(ToneFileExport, ThenImportIsTheIdentity) {
  TempFolder folder;
  ToneBank original;
  // Values differ from tone to tone and all stay within a byte, so a round trip must give the bank
  // back exactly.
  for (int32_t n = 0; n < ToneBank::kTones; ++n) {
    Tone& t = original[n];
    t.CON = n % 8;
    t.FL = (n / 8) % 8;
    t.SLOT = (n % 16) << 3;
    t.NE = (n % 2) * 128;
    t.PAN = 127 - n;
    t.LFRQ = (n * 7) % 256;
    t.AMD = n;
    t.PMD = 127 - n;
    t.WF = n % 4;
    t.NFRQ = n % 32;
    for (int32_t s = 0; s < 4; ++s) {
      t.op[s] = ToneOperator{(n + s) % 128, s,     (n + 3 * s) % 32, n % 32, (n + s) % 32, n % 16, s, s % 8,
                             (n + s) % 16,  s % 4, (s % 2) * 128};
    }
    // From tone 100 on the text is 16 characters and setName keeps 15, so the stored name already
    // fits what the file can carry back.
    t.setName(("tone " + std::to_string(n) + " of 128!").c_str());
  }
  ASSERT_EQ(ToneFile::exportToneFile(original, folder / "bank.opm"), 0);
  ToneBank read;
  EXPECT_EQ(ToneFile::importToneFile(read, folder / "bank.opm"), 0);
  EXPECT_TRUE(sameBank(read, original));

  ToneBank defaults;
  ASSERT_EQ(ToneFile::exportToneFile(defaults, folder / "default.opm"), 0);
  ToneBank again;
  EXPECT_EQ(ToneFile::importToneFile(again, folder / "default.opm"), 0);
  EXPECT_TRUE(sameBank(again, defaults));
}

TEST(ToneFile, UnopenablePathsGiveKindOne) {
  TempFolder folder;
  ToneBank bank;
  std::filesystem::path missing = folder / "no-such-folder" / "bank.opm";
  EXPECT_EQ(ToneFile::importToneFile(bank, missing), kCannotOpen);
  EXPECT_EQ(ToneFile::exportToneFile(bank, missing), kCannotOpen);
  // A folder path cannot be opened as a file for either reading or writing.
  EXPECT_EQ(ToneFile::importToneFile(bank, folder.path()), kCannotOpen);
  EXPECT_EQ(ToneFile::exportToneFile(bank, folder.path()), kCannotOpen);
  expectOthersDefault(bank, {});
}

TEST(ToneFile, AnExportThatCannotBeWrittenOutIsNoSuccess) {
  // Writing to /dev/full fails on output, so the export must report kCannotWrite instead of 0.
  // Systems without that device skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ToneBank bank;
  EXPECT_EQ(ToneFile::exportToneFile(bank, "/dev/full"), ToneFile::result(ToneFile::kCannotWrite, 0));
}

struct ReadCase {
  const char* title;
  std::string text;
  int32_t result;
  // Null for cases that only check the result code. In those cases the bank is still checked to be
  // entirely default.
  std::function<void(const ToneBank&)> check;
};

// Each text is written to a fresh file and read into a fresh bank. Line numbers count from 1 and
// include blank lines and comment lines.
const ReadCase kReadCases[] = {
    {"a lone header names its tone and nothing else", "@:5 Brass\r\n", 0,
     [](const ToneBank& b) {
       EXPECT_STREQ(b[5].name, "Brass");
       Tone expected = Tone::defaultTone();
       expected.setName("Brass");
       EXPECT_TRUE(sameTone(b[5], expected));
       expectOthersDefault(b, {5});
     }},
    {"header 130 renames tone 2", "@:130 Wrapped\r\n", 0,
     [](const ToneBank& b) {
       // The tone number wraps, so 130 lands on tone 2.
       EXPECT_STREQ(b[2].name, "Wrapped");
       expectOthersDefault(b, {2});
     }},
    {"header -1 renames tone 0 and keeps the sign in the name", "@:-1 X\r\n", 0,
     [](const ToneBank& b) {
       EXPECT_STREQ(b[0].name, "-1 X");
       expectOthersDefault(b, {0});
     }},
    {"a header without a name gives no Name", "@:7\r\n@:8    \r\n", 0,
     [](const ToneBank& b) {
       // A missing name and a name of spaces only both give the same placeholder.
       EXPECT_STREQ(b[7].name, "no Name");
       EXPECT_STREQ(b[8].name, "no Name");
     }},
    {"a 30-character name keeps its first 15", "@:9 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\r\n", 0,
     [](const ToneBank& b) {
       EXPECT_STREQ(b[9].name, "ABCDEFGHIJKLMNO");
       // Cutting the name leaves LFRQ at its default of 0.
       EXPECT_EQ(b[9].LFRQ, 0);
     }},
    {"a header without a number has too few parameters", "// c\r\n@:Lead\r\n", kTooFew + 2, nullptr},
    {"an operator line before any header writes tone 0", "M2:  1   2   3   4   5   6   7   8   9  10 128\r\n",
     0,
     [](const ToneBank& b) {
       // With no header read yet the values go to tone 0, and only M2 changes; M1 keeps its
       // default AR of 31.
       EXPECT_EQ(b[0].op[kStoreM2].AR, 1);
       EXPECT_EQ(b[0].op[kStoreM2].D1R, 2);
       EXPECT_EQ(b[0].op[kStoreM2].D2R, 3);
       EXPECT_EQ(b[0].op[kStoreM2].RR, 4);
       EXPECT_EQ(b[0].op[kStoreM2].D1L, 5);
       EXPECT_EQ(b[0].op[kStoreM2].TL, 6);
       EXPECT_EQ(b[0].op[kStoreM2].KS, 7);
       EXPECT_EQ(b[0].op[kStoreM2].MUL, 8);
       EXPECT_EQ(b[0].op[kStoreM2].DT1, 9);
       EXPECT_EQ(b[0].op[kStoreM2].DT2, 10);
       EXPECT_EQ(b[0].op[kStoreM2].AMS_EN, 128);
       EXPECT_EQ(b[0].op[kStoreM1].AR, 31);
     }},
    {"a channel line with six values on line 9",
     "//1\r\n//2\r\n//3\r\n//4\r\n//5\r\n\r\n@:3 Pad\r\nLFO:  1   2   3   0   4\r\nCH: 64   1   2   3   4  "
     "64\r\n",
     kTooFew + 9, nullptr},
    {"a comment after two spaces on line 2", "// fine\r\n  // not fine\r\n", kSyntax + 2, nullptr},
    {"an unknown tag", "@:1 A\r\nPAN: 64\r\n", kSyntax + 2, nullptr},
    {"a minus sign among an element's numbers is a syntax error", "\nLFO: 10 20 30 -1 5\n", kSyntax + 2,
     nullptr},
    {"M1 followed by M2 writes M2", "M1:M2: 9 0 0 4 0 0 0 1 0 0 0\r\n", 0,
     [](const ToneBank& b) {
       // The second tag replaces the first before any value is read, so M1 keeps its default AR.
       EXPECT_EQ(b[0].op[kStoreM2].AR, 9);
       EXPECT_EQ(b[0].op[kStoreM1].AR, 31);
     }},
    {"the last line without a line end is read completely", "@:4 Bell\r\nCH: 1 2 3 0 1 120 128", 0,
     [](const ToneBank& b) {
       // A final line without a line end is still read in full, down to the seventh value, NE.
       EXPECT_EQ(b[4].PAN, 1);
       EXPECT_EQ(b[4].SLOT, 120);
       EXPECT_EQ(b[4].NE, 128);
     }},
    {"several elements share a line and a comment may follow them",
     "@:6 Mix\nLFO: 1 2 3 2 5 CH: 9 1 1 1 1 8 0 // rest\n", 0,
     [](const ToneBank& b) {
       // One line carries an LFO element, then a CH element, then a trailing comment that is
       // ignored.
       EXPECT_EQ(b[6].WF, 2);
       EXPECT_EQ(b[6].PAN, 9);
       EXPECT_EQ(b[6].SLOT, 8);
     }},
    {"a line of spaces is a syntax error", "@:1 A\r\n   \r\n", kSyntax + 2, nullptr},
    {"a tab among the numbers is read, then rejected", "C1: 1\t2 3 4 5 6 7 8 9 10 0\r\n", kSyntax + 1,
     nullptr},
    {"too few operator values", "C2: 1 2 3 4 5 6 7 8 9 10\r\n", kTooFew + 1, nullptr},
    {"a value that is not a number", "LFO: 1 2 x 4 5\r\n", kTooFew + 1, nullptr},
    {"empty lines count", "\r\n\n\r\nXY\r\n", kSyntax + 4, nullptr},
    {"values beyond a byte are clamped to 255, values inside are kept as they are",
     "CH: 999 8 3 2147483647 99999999999 121 1\r\n", 0,
     [](const ToneBank& b) {
       // Every value is held to at most 255, including 99999999999, which is beyond 32 bits.
       // Values within a byte are stored unchanged, such as FL 8, SLOT 121 and NE 1.
       EXPECT_EQ(b[0].PAN, 255);
       EXPECT_EQ(b[0].FL, 8);
       EXPECT_EQ(b[0].CON, 3);
       EXPECT_EQ(b[0].AMS, 255);
       EXPECT_EQ(b[0].PMS, 255);
       EXPECT_EQ(b[0].SLOT, 121);
       EXPECT_EQ(b[0].NE, 1);
     }},
    {"an LFO frequency beyond a byte is clamped", "LFO: 99999999999 300 255 4 256\r\n", 0,
     [](const ToneBank& b) {
       EXPECT_EQ(b[0].LFRQ, 255);
       EXPECT_EQ(b[0].AMD, 255);
       EXPECT_EQ(b[0].PMD, 255);
       // WF 4 is kept as read; only values of 256 and above are held.
       EXPECT_EQ(b[0].WF, 4);
       EXPECT_EQ(b[0].NFRQ, 255);
     }},
    {"operator values beyond a byte are clamped", "C1: 32 256 34 16 17 1000 4 16 8 4 129\r\n", 0,
     [](const ToneBank& b) {
       const ToneOperator& o = b[0].op[kStoreC1];
       // AR 32 and AMS_EN 129 are kept as read, while 256 and 1000 both become 255.
       EXPECT_EQ(o.AR, 32);
       EXPECT_EQ(o.D1R, 255);
       EXPECT_EQ(o.TL, 255);
       EXPECT_EQ(o.AMS_EN, 129);
     }},
    // 2 + 253 characters fill the first 255-character piece; the rest is a second line.
    {"a long line is read in 255-character pieces", "//" + std::string(253, 'c') + "tail\r\n", kSyntax + 2,
     nullptr},
    {"a CR alone ends a line", "@:1 Organ\rLFO: 0 0 0 0 0 \rCH: 64 0 3 0 0 64 0\r\r@:2 Bass\r\n", 0,
     [](const ToneBank& b) {
       // Every lone CR ends a line, so the pair of CRs after the CH line gives an empty line that
       // is skipped like any blank line.
       EXPECT_STREQ(b[1].name, "Organ");
       EXPECT_EQ(b[1].CON, 3);
       EXPECT_STREQ(b[2].name, "Bass");
       expectOthersDefault(b, {1, 2});
     }},
    {"a CR alone counts as a line end for the line numbers", "@:1 A\rB\r\n", kSyntax + 2, nullptr},
    // The CR LF after 254 characters still ends that line, though only its CR fits the piece.
    {"CR LF right after a full piece is one line end", "//" + std::string(252, 'c') + "\r\n?\r\n",
     kSyntax + 2, nullptr},
    {"the text ends at a NUL byte", std::string("@:1 Name\0junk\r\n@:2 B\r\n", 22), 0,
     [](const ToneBank& b) {
       // The explicit length of 22 keeps the bytes after the NUL in the file. The NUL drops the
       // rest of its own line, leaving the name Name, and tone 2 is still read from the next line.
       EXPECT_STREQ(b[1].name, "Name");
       EXPECT_STREQ(b[2].name, "B");
     }},
    {"an empty file holds no tone", "", ToneFile::result(ToneFile::kNoTone, 0), nullptr},
    {"blank lines and comments hold no tone", "\r\n// only a comment\r\n\r\n",
     ToneFile::result(ToneFile::kNoTone, 0), nullptr},
};

TEST(ToneFileImport, ReaderCases) {
  TempFolder folder;
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.title);
    TempFolder::write(folder / "in.opm", c.text);
    ToneBank bank;
    EXPECT_EQ(ToneFile::importToneFile(bank, folder / "in.opm"), c.result);
    // A failed import changes nothing at all.
    if (c.result != 0) expectOthersDefault(bank, {});
    if (c.check) c.check(bank);
  }
}

TEST(ToneFileImport, AFailedImportLeavesTheWholeBankAsItWas) {
  TempFolder folder;
  TempFolder::write(folder / "in.opm",
                    "@:10 First\r\nCH: 1 2 3 0 0 64 0\r\n@:11 Second\r\nM1: 1 2 3 4 5 6 1 2 3 1 0\r\n"
                    "@:12 Third\r\n?\r\n@:13 Never\r\n");
  ToneBank bank;
  for (int32_t t = 0; t < ToneBank::kTones; ++t) {
    bank[t].setName(("keep " + std::to_string(t)).c_str());
    bank[t].CON = t % 8;
  }
  const ToneBank before = bank;
  EXPECT_EQ(ToneFile::importToneFile(bank, folder / "in.opm"), kSyntax + 6);
  EXPECT_TRUE(sameBank(bank, before));
  // The same file without its bad line is taken whole.
  TempFolder::write(folder / "in.opm",
                    "@:10 First\r\nCH: 1 2 3 0 0 64 0\r\n@:11 Second\r\nM1: 1 2 3 4 5 6 1 2 3 1 0\r\n"
                    "@:12 Third\r\n@:13 Last\r\n");
  EXPECT_EQ(ToneFile::importToneFile(bank, folder / "in.opm"), 0);
  EXPECT_STREQ(bank[10].name, "First");
  EXPECT_EQ(bank[10].CON, 3);
  EXPECT_EQ(bank[11].op[kStoreM1].TL, 6);
  EXPECT_STREQ(bank[13].name, "Last");
  // Tones not named in the file keep what they held, so a successful import does not reset the
  // bank first.
  EXPECT_STREQ(bank[14].name, "keep 14");
}

TEST(ToneFileImport, AnEmptyNameIsReadBackAsNoName) {
  TempFolder folder;
  ToneBank bank;
  bank[3].setName("");
  ASSERT_EQ(ToneFile::exportToneFile(bank, folder / "bank.opm"), 0);
  ToneBank read;
  EXPECT_EQ(ToneFile::importToneFile(read, folder / "bank.opm"), 0);
  // An empty name does not come back empty; the reader gives it the placeholder instead.
  EXPECT_STREQ(read[3].name, "no Name");
}

}  // namespace
