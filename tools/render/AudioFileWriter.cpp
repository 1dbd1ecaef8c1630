/*
 * Wraps a libsndfile handle. open creates the file with the chosen container and sample format,
 * write interleaves two channel buffers and appends them, and close finishes the file. The
 * destructor closes a handle that close was never called on.
 */
#include "tools/render/AudioFileWriter.h"

#include <sndfile.h>

namespace {
constexpr int kChannels = 2;
}

bool AudioFileWriter::parseSample(const std::string& text, Sample& sample) {
  if (text == "f32") {
    sample = Sample::kFloat32;
  } else if (text == "s16") {
    sample = Sample::kPcm16;
  } else if (text == "s24") {
    sample = Sample::kPcm24;
  } else {
    return false;
  }
  return true;
}

AudioFileWriter::~AudioFileWriter() {
  if (file_ != nullptr) sf_close(file_);
}

bool AudioFileWriter::open(const std::string& path, const std::string& name, Container container,
                           int32_t rate, Sample sample, std::string& error) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = kChannels;
  // Raw frames are little-endian on any machine, so a file reads the same everywhere.
  info.format = (container == Container::kWav ? SF_FORMAT_WAV : SF_FORMAT_RAW | SF_ENDIAN_LITTLE) |
                (sample == Sample::kFloat32 ? SF_FORMAT_FLOAT
                 : sample == Sample::kPcm16 ? SF_FORMAT_PCM_16
                                            : SF_FORMAT_PCM_24);
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file_ == nullptr) {
    // With a null handle, libsndfile reports the error of the last failed open.
    error = name + ": cannot create: " + sf_strerror(nullptr);
    return false;
  }
  name_ = name;
  // Integer formats saturate instead of wrapping on a full-scale sample.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return true;
}

bool AudioFileWriter::write(const float* left, const float* right, int32_t frames, std::string& error) {
  // The buffer is reused across calls and holds left, right pairs; `frames` counts pairs, not
  // samples.
  interleaved_.resize(static_cast<size_t>(frames) * kChannels);
  for (int32_t i = 0; i < frames; ++i) {
    interleaved_[static_cast<size_t>(i) * kChannels] = left[i];
    interleaved_[static_cast<size_t>(i) * kChannels + 1] = right[i];
  }
  if (sf_writef_float(file_, interleaved_.data(), frames) != frames) {
    error = name_ + ": write failed: " + sf_strerror(file_);
    return false;
  }
  return true;
}

bool AudioFileWriter::close(std::string& error) {
  if (file_ == nullptr) return true;
  int result = sf_close(file_);
  // The handle is cleared before the result is checked, so the destructor never closes it again
  // and a second close returns true.
  file_ = nullptr;
  if (result != 0) {
    error = name_ + ": cannot complete the file: " + sf_error_number(result);
    return false;
  }
  return true;
}
