#include "tools/render/BankTransfer.h"

#include <algorithm>
#include <cctype>
#include <vector>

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
}  // namespace

bool BankTransfer::knownKind(const std::string& path) {
  return endsWith(path, ".fxb");
}

bool BankTransfer::load(RenderHost& host, const std::string& path, std::string& error) {
  if (!knownKind(path)) {
    error = path + ": unknown bank kind (use a .fxb file)";
    return false;
  }
  std::vector<uint8_t> chunk;
  if (!BankFile::read(path, chunk, error)) return false;
  host.setBankChunk(chunk);
  return true;
}

bool BankTransfer::save(RenderHost& host, const std::string& path, std::string& error) {
  if (!knownKind(path)) {
    error = path + ": unknown bank kind (use a .fxb file)";
    return false;
  }
  std::vector<uint8_t> chunk = host.getBankChunk();
  if (chunk.empty()) {
    error = "the plug-in gave no bank chunk";
    return false;
  }
  return BankFile::write(path, chunk, ZELK::kNumPrograms, error);
}
