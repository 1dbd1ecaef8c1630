#pragma once
// Reaching single tone bytes of a loaded plug-in through host calls only: the program chunk of the
// current program holds them in parameter order.
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/host/TestHost.h"

namespace hosttones {

constexpr size_t kRecordSize = 71;
constexpr size_t kBankSize = 128 * kRecordSize;
constexpr size_t kNameOffset = 55;

// A host whose directory answer is `folder`, so no default bank from elsewhere interferes.
inline TestHost::Options answering(const std::filesystem::path& folder) {
  TestHost::Options options;
  options.directory = folder.string();
  return options;
}

// Random parameter bytes of one program record: switches 0 or 1, any value elsewhere.
inline void fillRandomParameters(uint8_t* record, std::mt19937& random) {
  for (int32_t i = 0; i < static_cast<int32_t>(kNameOffset); ++i) {
    bool isSwitch = i == 5 || (i >= 21 && (i - 21) % 11 == 0);
    record[i] = static_cast<uint8_t>(isSwitch ? random() % 2 : random() % 256);
  }
}

inline uint8_t toneByte(TestHost& host, int32_t index) {
  std::vector<uint8_t> record = host.getChunk(true);
  if (record.size() != kRecordSize) throw std::runtime_error("program chunk size");
  return record.at(static_cast<size_t>(index));
}

inline void setToneByte(TestHost& host, int32_t index, uint8_t value) {
  std::vector<uint8_t> record = host.getChunk(true);
  if (record.size() != kRecordSize) throw std::runtime_error("program chunk size");
  record.at(static_cast<size_t>(index)) = value;
  if (host.setChunk(record, true) != 1) throw std::runtime_error("program chunk refused");
}

}  // namespace hosttones
