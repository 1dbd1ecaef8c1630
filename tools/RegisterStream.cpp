/*
 * Turns a text register stream into a list of writes. parseRegisterStream reads one line at a
 * time, and readNumber takes four numbers off the front of a string_view that it shortens as it
 * goes. blank then checks that nothing but blanks is left, and the range checks run only after all
 * four numbers have parsed. A final stable sort groups the writes by block and keeps line order
 * inside each block.
 */
#include "tools/RegisterStream.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// Reads one number (decimal, or hexadecimal after 0x/0X) from the front of `text` and removes it and
// the blanks before it. Locale-independent.
bool readNumber(std::string_view& text, int64_t& value) {
  // Leading blanks are skipped; a rest made only of blanks gives false.
  const size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  int base = 10;
  // The size > 2 test asks for a digit after the prefix: "0x" alone stays base 10, from_chars
  // reads the 0, and the 'x' then fails the end check below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  const char* end = text.data() + text.size();
  const auto [next, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc() || next == text.data()) return false;
  // A number must end at a blank or at the end of the line, so "12abc" or "1,2" are rejected
  // rather than split.
  if (next != end && *next != ' ' && *next != '\t' && *next != '\r') return false;
  text.remove_prefix(static_cast<size_t>(next - text.data()));
  return true;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

std::string excerpt(std::string_view text) {
  constexpr size_t kLongest = 40;
  if (text.size() <= kLongest) return std::string(text);
  return std::string(text.substr(0, kLongest)) + "...";
}

bool parseRegisterStream(std::istream& in, std::vector<StreamWrite>& writes, std::string& error) {
  std::string line;
  int32_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string_view text = line;
    const size_t first = text.find_first_not_of(" \t\r");
    // A line whose first non-blank character is '#' is a comment, even when indented.
    if (first == std::string_view::npos || text[first] == '#') continue;
    int64_t fields[4];
    bool ok = true;
    // Once one field fails, the && skips the readNumber calls after it.
    for (int64_t& f : fields) ok = ok && readNumber(text, f);
    ok = ok && blank(text);
    const auto [block, frame, reg, value] = fields;
    // The block has no upper bound here, and the frame is capped at int32_t for the cast below. A
    // negative number parses but is rejected here.
    if (ok && (block < 0 || frame < 0 || frame > std::numeric_limits<int32_t>::max() || reg < 0 ||
               reg > 255 || value < 0 || value > 255)) {
      ok = false;
    }
    if (!ok) {
      error = "line " + std::to_string(number) +
              ": expected \"block frame register value\" (block, frame >= 0; register, value 0..255): " +
              excerpt(line);
      return false;
    }
    writes.push_back(
        {block, static_cast<int32_t>(frame), static_cast<uint8_t>(reg), static_cast<uint8_t>(value), number});
  }
  // Example: lines with blocks 3, 1, 3 come out as block 1, then both block-3 writes in their
  // original order.
  std::stable_sort(writes.begin(), writes.end(),
                   [](const StreamWrite& a, const StreamWrite& b) { return a.block < b.block; });
  return true;
}
