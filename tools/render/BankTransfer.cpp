#include "tools/render/BankTransfer.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "driver/FmDriver.h"
#include "driver/ToneFile.h"
#include "plugin/ZELK.h"
#include "tools/render/BankFile.h"
#include "tools/render/RenderHost.h"

namespace {
bool endsWith(const std::string& path, const char* extension) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string ext = extension;
  return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
}

bool isToneFile(const std::string& path) {
  return endsWith(path, ".opm");
}

// The tone file's result code in words: the kind in the bits from 28 up, the line in the low 16 bits.
std::string toneFileFailure(const std::string& path, int32_t result) {
  constexpr int32_t kLineMask = 0xFFFF;
  const int32_t kind = result >> ToneFile::kKindShift;
  const std::string line = std::to_string(result & kLineMask);
  switch (kind) {
    case ToneFile::kCannotOpen:
      return path + ": cannot open";
    case ToneFile::kSyntax:
      return path + ": syntax error on line " + line +
             " (not a comment, tone header, LFO, CH or operator line)";
    case ToneFile::kTooFewParameters:
      return path + ": too few parameters on line " + line;
    default:
      return path + ": tone file error " + std::to_string(result);
  }
}
}  // namespace

bool BankTransfer::knownKind(const std::string& path) {
  return isToneFile(path) || endsWith(path, ".fxb");
}

bool BankTransfer::load(RenderHost& host, const std::string& path, std::string& error) {
  if (!knownKind(path)) {
    error = path + ": unknown bank kind (use a .opm or .fxb file)";
    return false;
  }
  if (isToneFile(path)) {
    // The file replaces the bank: tones and fields it does not mention keep the default tone's values,
    // not those of a bank loaded before.
    ToneBank& bank = host.plugin().driver->bank;
    for (int32_t t = 0; t < ToneBank::kTones; ++t) bank[t] = Tone::defaultTone();
    const int32_t result = ToneFile::importToneFile(bank, path);
    if (result != 0) {
      error = toneFileFailure(path, result);
      return false;
    }
    return true;
  }
  std::vector<uint8_t> chunk;
  if (!BankFile::read(path, chunk, error)) return false;
  host.setBankChunk(chunk);
  return true;
}

bool BankTransfer::save(RenderHost& host, const std::string& path, std::string& error) {
  if (!knownKind(path)) {
    error = path + ": unknown bank kind (use a .opm or .fxb file)";
    return false;
  }
  if (isToneFile(path)) {
    if (ToneFile::exportToneFile(host.plugin().driver->bank, path) != 0) {
      error = path + ": cannot create";
      return false;
    }
    return true;
  }
  std::vector<uint8_t> chunk = host.getBankChunk();
  if (chunk.empty()) {
    error = "the plug-in gave no bank chunk";
    return false;
  }
  return BankFile::write(path, chunk, ZELK::kNumPrograms, error);
}
