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

namespace {
constexpr float kSampleRate = 48000.0f;
constexpr int32_t kMaxBlock = 1024;
constexpr int32_t kFrames = 3 * 48000;
constexpr int32_t kTones = 8;
constexpr int32_t kChannels = 4;
constexpr std::array<int32_t, 6> kBlockSizes = {64, 480, 1000, 33, 512, 1024};

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControl = 0xB0;
constexpr uint8_t kProgram = 0xC0;
constexpr uint8_t kBend = 0xE0;
constexpr std::array<uint8_t, 5> kControllers = {1, 7, 10, 11, 64};

// A small linear congruential generator, the same on every platform and standard library.
class Lcg {
 public:
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }
  float unit() { return static_cast<float>(next() & 0xFFFF) / 65535.0f; }

 private:
  uint32_t state_ = 0x5A454C4Bu;
};

struct HeldNote {
  uint8_t channel;
  uint8_t key;
};

std::vector<TestHost::MidiMessage> blockEvents(Lcg& rng, int32_t frames, std::vector<HeldNote>& held) {
  std::vector<TestHost::MidiMessage> events;
  int32_t count = rng.below(4);
  for (int32_t i = 0; i < count; ++i) {
    auto delta = rng.below(frames);
    auto channel = static_cast<uint8_t>(rng.below(kChannels));
    int32_t kind = rng.below(10);
    if (kind < 4) {
      auto key = static_cast<uint8_t>(36 + rng.below(60));
      events.push_back(
          {delta, static_cast<uint8_t>(kNoteOn | channel), key, static_cast<uint8_t>(1 + rng.below(127))});
      held.push_back({channel, key});
    } else if (kind < 7 && !held.empty()) {
      auto at = static_cast<size_t>(rng.below(static_cast<int32_t>(held.size())));
      HeldNote note = held[at];
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
      events.push_back({delta, static_cast<uint8_t>(kNoteOff | note.channel), note.key, 64});
    } else if (kind == 7) {
      auto bend = rng.below(16384);
      events.push_back({delta, static_cast<uint8_t>(kBend | channel), static_cast<uint8_t>(bend & 0x7F),
                        static_cast<uint8_t>(bend >> 7)});
    } else if (kind == 8) {
      events.push_back(
          {delta, static_cast<uint8_t>(kProgram | channel), static_cast<uint8_t>(rng.below(kTones)), 0});
    } else {
      auto controller =
          kControllers[static_cast<size_t>(rng.below(static_cast<int32_t>(kControllers.size())))];
      events.push_back({delta, static_cast<uint8_t>(kControl | channel), controller,
                        static_cast<uint8_t>(rng.below(128))});
    }
  }
  // Hosts deliver a block's events in time order.
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.deltaFrames < b.deltaFrames; });
  return events;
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
  Lcg rng;
  host.start(kSampleRate, kMaxBlock);
  for (int32_t program = 0; program < kTones; ++program) {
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
  std::vector<HeldNote> held;
  std::vector<float> left(kMaxBlock), right(kMaxBlock), interleaved(2 * kMaxBlock);
  size_t block = 0;
  for (int32_t done = 0; done < kFrames;) {
    int32_t frames = std::min(kBlockSizes[block++ % kBlockSizes.size()], kFrames - done);
    host.processEvents(blockEvents(rng, frames, held));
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
