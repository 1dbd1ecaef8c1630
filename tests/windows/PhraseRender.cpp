// zelk-phrase OUTPUT [PLUGIN]: loads the plug-in as a host does, plays a fixed pseudo-random phrase
// (tones set through the parameters, notes, bends, program changes and controllers on four MIDI
// channels, blocks of uneven sizes) and writes the output as raw interleaved 32-bit floats. Built for
// every platform, so the outputs of two builds can be compared byte for byte.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/host/TestHost.h"
#include "tests/support/TestPhrase.h"

namespace {
constexpr float kSampleRate = 48000.0f;
constexpr int32_t kFrames = 3 * 48000;

std::vector<TestHost::MidiMessage> hostEvents(phrase::Lcg& rng, int32_t frames,
                                              std::vector<phrase::HeldNote>& held) {
  std::vector<TestHost::MidiMessage> messages;
  for (const phrase::Event& e : phrase::blockEvents(rng, frames, held)) {
    messages.push_back({e.frame, e.status, e.data1, e.data2});
  }
  return messages;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zelk-phrase OUTPUT [PLUGIN]\n");
    return 2;
  }
  TestHost host(argc > 2 ? argv[2] : TestHost::builtPlugin());
  if (!host.hasEffect()) {
    std::fprintf(stderr, "zelk-phrase: cannot load the plug-in\n");
    return 1;
  }
  phrase::Lcg rng;
  host.start(kSampleRate, phrase::kMaxBlock);
  for (int32_t program = 0; program < phrase::kTones; ++program) {
    host.setProgram(program);
    for (int32_t index = 0; index < host.effect()->numParams; ++index) host.setParameter(index, rng.unit());
  }
  host.setProgram(0);

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "zelk-phrase: cannot create %s\n", argv[1]);
    return 1;
  }
  bool written = true;
  std::vector<phrase::HeldNote> held;
  std::vector<float> left(phrase::kMaxBlock), right(phrase::kMaxBlock), interleaved(2 * phrase::kMaxBlock);
  size_t block = 0;
  for (int32_t done = 0; done < kFrames;) {
    int32_t frames = std::min(phrase::kBlockSizes[block++ % phrase::kBlockSizes.size()], kFrames - done);
    host.processEvents(hostEvents(rng, frames, held));
    host.processReplacing(left.data(), right.data(), frames);
    for (int32_t i = 0; i < frames; ++i) {
      interleaved[static_cast<size_t>(2 * i)] = left[static_cast<size_t>(i)];
      interleaved[static_cast<size_t>(2 * i + 1)] = right[static_cast<size_t>(i)];
    }
    auto count = static_cast<size_t>(2 * frames);
    written = written && std::fwrite(interleaved.data(), sizeof(float), count, out) == count;
    done += frames;
  }
  written = std::fclose(out) == 0 && written;
  host.suspend();
  return written ? 0 : 1;
}
