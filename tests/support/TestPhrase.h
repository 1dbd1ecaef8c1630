#pragma once
// A fixed pseudo-random MIDI phrase for comparing builds and formats: notes, bends, program changes and
// controllers on four MIDI channels, blocks of uneven sizes. The same on every platform and standard
// library, so the outputs of two plug-in builds for it can be compared byte for byte.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace phrase {

constexpr std::array<int32_t, 6> kBlockSizes = {64, 480, 1000, 33, 512, 1024};
constexpr int32_t kMaxBlock = 1024;
constexpr int32_t kTones = 8;  // program changes choose among programs 0..7
constexpr int32_t kChannels = 4;

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControl = 0xB0;
constexpr uint8_t kProgram = 0xC0;
constexpr uint8_t kBend = 0xE0;
constexpr std::array<uint8_t, 5> kControllers = {1, 7, 10, 11, 64};

struct Event {
  int32_t frame;
  uint8_t status, data1, data2;
};

// A small linear congruential generator.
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

// Up to three events of a block of `frames` frames, in time order; `held` tracks the sounding notes.
inline std::vector<Event> blockEvents(Lcg& rng, int32_t frames, std::vector<HeldNote>& held) {
  std::vector<Event> events;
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
                   [](const Event& a, const Event& b) { return a.frame < b.frame; });
  return events;
}

}  // namespace phrase
