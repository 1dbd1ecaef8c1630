#pragma once
#include <cstdint>
#include <vector>

class RegisterLog;

// Turns a finished RegisterLog into the bytes of one log file format (S98, VGM). Runs on the thread
// that saves, never on the audio thread.
class LogWriter {
 public:
  virtual ~LogWriter() = default;
  virtual std::vector<uint8_t> write(const RegisterLog& log) const = 0;
};
