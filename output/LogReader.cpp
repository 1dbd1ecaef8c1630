/*
 * Chooses a parser from the leading bytes, not the name: "S98" goes to S98Reader; gzip magic or
 * "Vgm " goes to VgmReader. load reads the whole file into memory, up to a size cap, then parses
 * it. readFile adds the path in front of load's fault.
 */
#include "output/LogReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "output/FileExtension.h"
#include "output/GzipCodec.h"
#include "output/S98Reader.h"
#include "output/VgmReader.h"

bool LogReader::knownName(const std::filesystem::path& path) {
  const std::string ext = lowerCaseExtension(path);
  return ext == ".vgm" || ext == ".vgz" || ext == ".s98";
}

bool LogReader::read(std::span<const uint8_t> bytes, ChipLog& log, std::string& error) {
  // S98 is checked first, so a file starting with "S98" never reaches VgmReader.
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "S98", 3) == 0) {
    S98Reader::Contents contents;
    if (!S98Reader::read(bytes, contents, error)) return false;
    log = std::move(contents.log);
    return true;
  }
  if (GzipCodec::isCompressed(bytes) || (bytes.size() >= 4 && std::memcmp(bytes.data(), "Vgm ", 4) == 0)) {
    VgmReader::Contents contents;
    if (!VgmReader::read(bytes, contents, error)) return false;
    log = std::move(contents.log);
    return true;
  }
  error = "not a register log (neither VGM, VGZ nor S98)";
  return false;
}

bool LogReader::load(const std::filesystem::path& path, ChipLog& log, std::string& fault) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fault = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  // 64 KiB per read; the last read returns only what remains.
  char chunk[1 << 16];
  while (in) {
    in.read(chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    // The check follows each chunk, so exactly 64 MiB passes, and anything larger is refused once
    // it exceeds the cap, with the message "larger than 64 MiB".
    if (bytes.size() > kLargestFile) {
      fault = "larger than " + std::to_string(kLargestFile >> 20) + " MiB";
      return false;
    }
  }
  // A short final read sets eof and fail, which ends the loop normally; only bad means a read
  // error.
  if (in.bad()) {
    fault = "cannot read";
    return false;
  }
  return read(bytes, log, fault);
}

bool LogReader::readFile(const std::filesystem::path& path, ChipLog& log, std::string& error) {
  if (load(path, log, error)) return true;
  error = path.string() + ": " + error;
  return false;
}
