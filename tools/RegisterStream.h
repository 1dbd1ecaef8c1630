#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// A register stream: one write per line, "block frame register value", each number decimal or
// 0x-prefixed hexadecimal; blank lines and lines starting with '#' are ignored. A write is appended to
// the engine's queue with stamp `frame` before block number `block` renders.
struct StreamWrite {
  int64_t block;
  int32_t frame;
  uint8_t reg;
  uint8_t value;
  int32_t line;  // 1-based line in the source text
};

// The start of `text` for quoting in a message: at most 40 characters, "..." marking a cut.
std::string excerpt(std::string_view text);

// Parses the whole stream. On a malformed line answers false with `error` naming the line; `writes`
// then holds the writes before it. Writes come out ordered by block, in line order within a block.
bool parseRegisterStream(std::istream& in, std::vector<StreamWrite>& writes, std::string& error);
