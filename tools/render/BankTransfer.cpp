/*
 * Moves the plug-in's tone bank between the host and files on disk, choosing the format by
 * extension. A .opm tone text goes straight into or out of the driver's tone bank, while .fxb goes
 * through the plug-in's whole-bank chunk. load and save both refuse unknown extensions before
 * touching anything. They turn the tone file's numeric codes and the bank reader's results into
 * one-line messages naming the path.
 */
#include "tools/render/BankTransfer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/DefaultBank.h"
#include "core/ProgramChunk.h"
#include "driver/FmDriver.h"
#include "driver/ToneFile.h"
#include "formats/vst2/ZELK.h"
#include "tools/render/RenderHost.h"

namespace {
bool endsWith(const std::string& path, const char* extension) {
  std::string lower = path;
  // Lower-cases the path so .OPM and .Fxb also match; the extension passed in must already be
  // lower case.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string ext = extension;
  return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
}

bool isToneFile(const std::string& path) {
  return endsWith(path, ".opm");
}

// The tone file's result code in words: the kind in the bits from 28 up, the line below them.
std::string toneFileFailure(const std::string& path, int32_t result) {
  constexpr int32_t kLineMask = (1 << ToneFile::kKindShift) - 1;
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
    case ToneFile::kNoTone:
      return path + ": no tone found";
    default:
      return path + ": tone file error " + std::to_string(result);
  }
}

std::string bankFileFailure(const std::string& path, DefaultBank::Read read) {
  switch (read) {
    case DefaultBank::Read::kTooShort:
      return path + ": too short for a bank file header";
    case DefaultBank::Read::kNotChunkBank:
      return path + ": not a VST bank file holding a chunk";
    case DefaultBank::Read::kOtherPlugin:
      return path + ": a bank of another plug-in, not ZELK";
    case DefaultBank::Read::kChunkBeyondEnd:
      return path + ": ends before its declared chunk";
    case DefaultBank::Read::kDone:
      break;
  }
  // Reached for kDone or any value not listed.
  return path + ": unreadable bank file";
}

std::string systemError() {
  // save clears errno before writing, so a nonzero value here comes from that write; otherwise the
  // message says only "write error".
  return errno != 0 ? std::strerror(errno) : "write error";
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
  std::error_code ec;
  // The error_code overload does not throw. If the query fails it answers false, and the open
  // below reports the problem.
  if (std::filesystem::is_directory(path, ec)) {
    error = path + ": is a folder, not a bank";
    return false;
  }
  if (isToneFile(path)) {
    // The file replaces the bank: tones and fields it does not mention keep the default tone's values,
    // not those of a bank loaded before.
    ToneBank& bank = host.plugin().instrument().driver().bank();
    // The reset happens before the import runs, so on a failed import the previous bank is already
    // gone.
    for (int32_t t = 0; t < ToneBank::kTones; ++t) bank[t] = Tone::defaultTone();
    const int32_t result = ToneFile::importToneFile(bank, path);
    if (result != 0) {
      error = toneFileFailure(path, result);
      return false;
    }
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> chunk;
  const DefaultBank::Read read = DefaultBank::readChunk(in, chunk, ProgramChunk::kBankSize);
  if (read != DefaultBank::Read::kDone) {
    error = bankFileFailure(path, read);
    return false;
  }
  // The plug-in takes whole banks only and leaves its own in place otherwise.
  if (!host.setBankChunk(chunk)) {
    error = path + ": holds a chunk of " + std::to_string(chunk.size()) + " bytes, not a ZELK bank of " +
            std::to_string(ProgramChunk::kBankSize);
    return false;
  }
  return true;
}

bool BankTransfer::save(RenderHost& host, const std::string& path, const std::string& writePath,
                        std::string& error) {
  if (!knownKind(path)) {
    error = path + ": unknown bank kind (use a .opm or .fxb file)";
    return false;
  }
  std::vector<uint8_t> chunk;
  if (!isToneFile(path)) {
    // The chunk is fetched before the output is created, so an empty chunk leaves no file behind.
    chunk = host.getBankChunk();
    if (chunk.empty()) {
      error = "the plug-in gave no bank chunk";
      return false;
    }
  }
  // Creates writePath, the file actually written, while every message names path.
  std::ofstream out(writePath, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  // Cleared so that systemError reports only an error raised by the writes below.
  errno = 0;
  if (isToneFile(path)) {
    ToneFile::writeTones(host.plugin().instrument().driver().bank(), out);
  } else {
    DefaultBank::writeFile(out, chunk, ZELK::kNumPrograms);
  }
  // A full disk shows only when the buffered text reaches the file.
  out.close();
  if (!out) {
    error = path + ": cannot write: " + systemError();
    return false;
  }
  return true;
}
