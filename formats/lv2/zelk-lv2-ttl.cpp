// zelk-lv2-ttl FOLDER TONEFILE BINARY: writes the bundle's manifest.ttl, plug-in description and
// presets into FOLDER, from the parameter table and the starter bank's tone file; BINARY is the DSP
// library's file name.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "driver/ToneFile.h"
#include "formats/lv2/Lv2Uris.h"
#include "formats/lv2/TtlWriter.h"

namespace {
template <typename Write>
bool writeFile(const std::filesystem::path& path, Write&& write) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  write(out);
  out.close();
  if (!out) std::fprintf(stderr, "zelk-lv2-ttl: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zelk-lv2-ttl FOLDER TONEFILE BINARY\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  ToneBank bank;
  if (const int32_t result = ToneFile::importToneFile(bank, argv[2]); result != 0) {
    std::fprintf(stderr, "zelk-lv2-ttl: %s: tone file error %d\n", argv[2], result);
    return 1;
  }
  const int32_t presets = TtlWriter::starterCount(bank);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const bool written =
      writeFile(folder / "manifest.ttl",
                [&](std::ostream& o) { TtlWriter::writeManifest(o, argv[3], presets); }) &&
      writeFile(folder / Lv2Uris::kPluginTtl, [&](std::ostream& o) { TtlWriter::writePlugin(o, bank[0]); }) &&
      writeFile(folder / Lv2Uris::kPresetsTtl,
                [&](std::ostream& o) { TtlWriter::writePresets(o, bank, presets); });
  return written ? 0 : 1;
}
