// libFuzzer target: the register-stream reader of zelk-render --registers on any text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/RegisterStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<StreamWrite> writes;
  std::string error;
  if (!parseRegisterStream(in, writes, error)) {
    // A rejection names its line and quotes a short excerpt only, whatever the line's length.
    if (error.rfind("line ", 0) != 0 || error.size() > 160) __builtin_trap();
    return 0;
  }
  for (size_t i = 0; i < writes.size(); ++i) {
    const StreamWrite& w = writes[i];
    if (w.block < 0 || w.frame < 0 || w.line < 1) __builtin_trap();
    // Ordered by block, in line order within a block.
    if (i > 0) {
      const StreamWrite& p = writes[i - 1];
      if (p.block > w.block || (p.block == w.block && p.line >= w.line)) __builtin_trap();
    }
  }
  return 0;
}
