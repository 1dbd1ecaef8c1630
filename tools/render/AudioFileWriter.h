#pragma once
// Writes stereo float blocks through libsndfile: a WAV file of 32-bit float or 16/24-bit PCM samples, or
// raw interleaved little-endian frames with no header.
#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;  // libsndfile's SNDFILE

class AudioFileWriter {
 public:
  enum class Container { kWav, kRaw };
  enum class Sample { kFloat32, kPcm16, kPcm24 };

  // Parses "f32", "s16" or "s24"; false for anything else.
  static bool parseSample(const std::string& text, Sample& sample);

  AudioFileWriter() = default;
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Creates (or replaces) the file at `path`; messages call it `name`. False with `error` set when it
  // cannot be created.
  bool open(const std::string& path, const std::string& name, Container container, int32_t rate,
            Sample sample, std::string& error);
  // Appends `frames` frames from the two channel buffers. False with `error` set on a short write.
  bool write(const float* left, const float* right, int32_t frames, std::string& error);
  // Completes the header and closes the file. False with `error` set when that fails.
  bool close(std::string& error);

 private:
  sf_private_tag* file_ = nullptr;
  std::string name_;
  std::vector<float> interleaved_;
};
