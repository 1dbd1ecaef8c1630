// libFuzzer target: the VGM/VGZ reader on any bytes. What it accepts must be consistent (times never
// run backwards, every write inside the log's length), and the writes and the track name must survive
// being written as a VGM again and read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/VgmReader.h"
#include "output/VgmWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VgmReader::Contents c;
  std::string error;
  if (!VgmReader::read({data, size}, c, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  uint64_t last = 0;
  std::vector<VgmWriter::Write> writes;
  for (const ChipLog::Write& w : c.log.writes) {
    if (w.time < last || w.time > c.log.length) __builtin_trap();
    last = w.time;
    writes.push_back({w.time, w.reg, w.value});
  }
  if (c.looped && (c.loopSample > c.log.length || c.loopPosition < c.header.dataStart)) __builtin_trap();

  // At 44,100 Hz a frame is a sample: the copy holds the same writes at the same times.
  VgmWriter::Recording r;
  r.writes = writes;
  r.rate = 44100;
  r.endFrame = c.log.length;
  r.clockHz = c.log.clockHz;
  const std::vector<uint8_t> copy = VgmWriter::fileImage(r, {c.gd3[vgm::kTrackName], "2026/12/16"});
  VgmReader::Contents back;
  if (!VgmReader::read(copy, back, error)) __builtin_trap();
  if (back.log.writes.size() != writes.size() || back.log.length != c.log.length) __builtin_trap();
  for (size_t i = 0; i < writes.size(); ++i) {
    const ChipLog::Write& w = back.log.writes[i];
    if (w.time != writes[i].frame || w.reg != writes[i].reg || w.value != writes[i].value) __builtin_trap();
  }
  // The reader gives well-formed UTF-8 without NULs, which the tag carries unchanged.
  if (back.gd3[vgm::kTrackName] != c.gd3[vgm::kTrackName]) __builtin_trap();
  return 0;
}
