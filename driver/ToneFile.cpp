#include "driver/ToneFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>
#include <string_view>

namespace {
constexpr int32_t kTones = ToneBank::kTones;
constexpr int32_t kOperators = 4;
constexpr int32_t kLfoValues = 5;
constexpr int32_t kChannelValues = 7;
constexpr int32_t kOperatorValues = 11;
// Line numbers stop below the kind bits, so a result never shows another kind.
constexpr int32_t kMaxLineNumber = (1 << ToneFile::kKindShift) - 1;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kCommentTag = "//";
constexpr std::string_view kHeaderTag = "@:";
constexpr std::string_view kLfoTag = "LFO:";
constexpr std::string_view kChannelTag = "CH:";
constexpr const char* kNoName = "no Name";

constexpr const char* kCommentLines[] = {
    "//Quorlind sound bank Vizaved Ver2002.04.22 ",
    "//LFO: LFRQ AMD PMD WF NFRQ",
    "//@:[Num] [Name]",
    "//CH: PAN\tFL CON AMS PMS SLOT NE",
    "//[OPname]: AR D1R D2R\tRR D1L\tTL\tKS MUL DT1 DT2 AMS-EN",
};

// Operator tags in the order they are tested on a line; the last one present wins.
constexpr struct {
  std::string_view tag;
  int32_t storage;
} kOperatorTags[kOperators] = {{"M1:", kStoreM1}, {"M2:", kStoreM2}, {"C1:", kStoreC1}, {"C2:", kStoreC2}};

// Operators as written: presentation order M1, C1, M2, C2.
constexpr struct {
  const char* tag;
  int32_t storage;
} kWrittenOperators[kOperators] = {{"M1", kStoreM1}, {"C1", kStoreC1}, {"M2", kStoreM2}, {"C2", kStoreC2}};

// The fields of each element in the order they are written and read.
constexpr int32_t Tone::*kLfoFields[kLfoValues] = {&Tone::LFRQ, &Tone::AMD, &Tone::PMD, &Tone::WF,
                                                   &Tone::NFRQ};
constexpr int32_t Tone::*kChannelFields[kChannelValues] = {&Tone::PAN, &Tone::FL,   &Tone::CON, &Tone::AMS,
                                                           &Tone::PMS, &Tone::SLOT, &Tone::NE};
constexpr int32_t ToneOperator::*kOperatorFields[kOperatorValues] = {
    &ToneOperator::AR,  &ToneOperator::D1R, &ToneOperator::D2R,   &ToneOperator::RR,
    &ToneOperator::D1L, &ToneOperator::TL,  &ToneOperator::KS,    &ToneOperator::MUL,
    &ToneOperator::DT1, &ToneOperator::DT2, &ToneOperator::AMS_EN};
// Values read are clamped to a register byte, the range a bank chunk carries too: the rest of the
// system forms registers from any such value, and no later arithmetic on it (LFRQ x 128, shifts into
// register form) can overflow.
constexpr int32_t kLargestValue = 255;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
// White space as the C library's "C" locale knows it; numbers may be preceded by any of it.
bool isWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool startsWith(const char* text, std::string_view tag) {
  return std::strncmp(text, tag.data(), tag.size()) == 0;
}

// Reads one decimal integer as a "%d" conversion does, independent of the locale: white space, an
// optional sign, at least one digit. Values beyond 32 bits saturate. Returns the end, or null when
// there is no integer.
const char* readInteger(const char* p, int32_t& value) {
  while (isWhite(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!isDigit(*p)) return nullptr;
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t v = 0;
  for (; isDigit(*p); ++p) v = std::min(v * 10 + (*p - '0'), kLimit);
  v = negative ? -v : v;
  value = static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  return p;
}

// Reads n integers separated by white space; false when fewer are there.
bool readIntegers(const char* p, int32_t* values, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    p = readInteger(p, values[i]);
    if (p == nullptr) return false;
  }
  return true;
}

// After an element the cursor passes digits and spaces only, so a sign or a tab among its numbers
// leaves something for the next pass to reject.
const char* skipDigitsAndSpaces(const char* p) {
  while (isDigit(*p) || *p == ' ') ++p;
  return p;
}

// Splits the input into lines the way a 256-byte line buffer does: a line ends after its LF, CR or
// CR LF, or after 255 characters; the line end is dropped. The text ends at its first NUL.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : buffer_(in.rdbuf()) {}

  // False at the end of the input.
  bool next(char (&text)[ToneFile::kMaxLineLength + 1]) {
    if (buffer_ == nullptr) return false;
    int32_t n = 0;
    while (n < ToneFile::kMaxLineLength) {
      int c = buffer_->sbumpc();
      if (c == std::char_traits<char>::eof()) break;
      text[n++] = static_cast<char>(c);
      if (c == '\n' || c == '\r') break;
    }
    if (n == 0) return false;
    if (text[n - 1] == '\r' && buffer_->sgetc() == '\n') buffer_->sbumpc();
    if (text[n - 1] == '\n' || text[n - 1] == '\r') --n;
    text[n] = 0;
    return true;
  }

 private:
  std::streambuf* buffer_;
};

// "@:" number, spaces, name: selects the tone and names it. The cursor goes to the line end.
bool readHeader(ToneBank& bank, const char* p, int32_t& tone) {
  int32_t number = 0;
  if (readInteger(p, number) == nullptr) return false;
  tone = number < 0 ? 0 : (number & (kTones - 1));
  while (isDigit(*p)) ++p;  // the number's digits only: a sign stays in the name
  while (*p == ' ') ++p;
  storeName(bank[tone], *p != 0 ? p : kNoName);
  return true;
}

// Fields of one element, stored only when all of its integers are there.
template <typename Record, size_t N>
bool readElement(const char* p, Record& record, int32_t Record::*const (&fields)[N]) {
  int32_t values[N];
  if (!readIntegers(p, values, static_cast<int32_t>(N))) return false;
  for (size_t i = 0; i < N; ++i) storeField(record.*fields[i], std::clamp(values[i], 0, kLargestValue));
  return true;
}

class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}

  template <typename... Args>
  void line(const char* format, Args... args) {
    char text[kLineSize];
    int n = std::snprintf(text, sizeof text, format, args...);
    out_.write(text, std::clamp(n, 0, kLineSize - 1));
    out_.write(kLineEnd.data(), static_cast<std::streamsize>(kLineEnd.size()));
  }

 private:
  // Longest line: an operator tag and eleven 11-character numbers with their blanks.
  static constexpr int kLineSize = 192;
  std::ostream& out_;
};
}  // namespace

void ToneFile::writeTones(const ToneBank& bank, std::ostream& out) {
  Writer w(out);
  for (const char* comment : kCommentLines) w.line("%s", comment);
  for (int32_t n = 0; n < kTones; ++n) {
    const Tone& t = bank[n];
    auto f = [](const int32_t& field) { return loadField(field); };
    char name[Tone::kNameSize];
    loadName(t, name);
    w.line("%s", "");
    w.line("@:%d %s", n, name);
    w.line("LFO:%3d %3d %3d %3d %3d", f(t.LFRQ), f(t.AMD), f(t.PMD), f(t.WF), f(t.NFRQ));
    w.line("CH:%3d %3d %3d %3d %3d %3d %3d", f(t.PAN), f(t.FL), f(t.CON), f(t.AMS), f(t.PMS), f(t.SLOT),
           f(t.NE));
    for (const auto& op : kWrittenOperators) {
      const ToneOperator& o = t.op[op.storage];
      w.line("%s:%3d %3d %3d %3d %3d %3d %3d %3d %3d %3d %3d", op.tag, f(o.AR), f(o.D1R), f(o.D2R), f(o.RR),
             f(o.D1L), f(o.TL), f(o.KS), f(o.MUL), f(o.DT1), f(o.DT2), f(o.AMS_EN));
    }
  }
}

int32_t ToneFile::readTones(ToneBank& bank, std::istream& in) {
  // The file is read into a copy, so a fault on any line leaves the bank as it was.
  auto staged = std::make_unique<ToneBank>();
  for (int32_t t = 0; t < kTones; ++t) copyTone(bank[t], (*staged)[t]);
  const int32_t read = readInto(*staged, in);
  if (read != 0) return read;
  for (int32_t t = 0; t < kTones; ++t) copyTone((*staged)[t], bank[t]);
  return 0;
}

int32_t ToneFile::readInto(ToneBank& bank, std::istream& in) {
  LineReader lines(in);
  bool found = false;
  char text[kMaxLineLength + 1];
  int32_t tone = 0;
  int32_t line = 0;
  while (lines.next(text)) {
    line = std::min(line + 1, kMaxLineNumber);
    // Passes over the line: each matches one or more elements from the cursor on.
    const char* c = text;
    while (*c != 0) {
      if (startsWith(c, kCommentTag)) break;
      while (*c == ' ') ++c;
      bool matched = false;
      if (startsWith(c, kHeaderTag)) {
        if (!readHeader(bank, c + kHeaderTag.size(), tone)) return result(kTooFewParameters, line);
        c += std::strlen(c);
        matched = true;
      }
      if (startsWith(c, kChannelTag)) {
        c += kChannelTag.size();
        if (!readElement(c, bank[tone], kChannelFields)) return result(kTooFewParameters, line);
        c = skipDigitsAndSpaces(c);
        matched = true;
      }
      if (startsWith(c, kLfoTag)) {
        c += kLfoTag.size();
        if (!readElement(c, bank[tone], kLfoFields)) return result(kTooFewParameters, line);
        c = skipDigitsAndSpaces(c);
        matched = true;
      }
      int32_t storage = -1;
      for (const auto& op : kOperatorTags) {
        if (startsWith(c, op.tag)) {
          storage = op.storage;
          c += op.tag.size();
        }
      }
      if (storage >= 0) {
        if (!readElement(c, bank[tone].op[storage], kOperatorFields)) return result(kTooFewParameters, line);
        c = skipDigitsAndSpaces(c);
        matched = true;
      }
      if (!matched) return result(kSyntax, line);
      found = true;
    }
  }
  return found ? 0 : result(kNoTone, 0);
}

int32_t ToneFile::exportToneFile(const ToneBank& bank, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return result(kCannotOpen, 0);
  writeTones(bank, out);
  // Buffered text reaches the file only at the close: a full disk shows there.
  out.close();
  return out ? 0 : result(kCannotWrite, 0);
}

int32_t ToneFile::importToneFile(ToneBank& bank, const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return result(kCannotOpen, 0);
  std::ifstream in(path, std::ios::binary);
  if (!in) return result(kCannotOpen, 0);
  return readTones(bank, in);
}
