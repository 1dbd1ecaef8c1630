#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bench/FullLoadWorkload.h"
#include "tests/engine/EngineRig.h"
#include "tests/engine/ReferenceEngine.h"

// The engine skips work that cannot change a sample (operators that are off, idle stretches, detectors
// with no source, pitch modulation that did not move). These tests render the same register streams
// through it and through an unoptimised literal model and demand identical samples.
namespace {

struct Pair {
  EngineRig fast;
  ReferenceEngine reference;
  explicit Pair(int32_t rate = 44100) : fast(rate), reference(rate) {}

  void write(uint8_t reg, uint8_t value, int32_t stamp = 0) {
    fast.write(reg, value, stamp);
    reference.append(reg, value, stamp);
  }
  void detector(int32_t k, uint32_t mask, float threshold, float amount, bool softKnee) {
    reference.setDetector(k, mask, threshold, amount, softKnee);
    FmEngine& e = fast.engine;
    e.detectorMask[k] = mask;
    e.detectors[k].threshold = threshold;
    e.detectors[k].setAmount(amount);
    e.detectors[k].softKnee = softKnee;
    e.detectors[k].setAttackTime(0.002f);
    e.detectors[k].setReleaseTime(0.05f);
  }
  // Renders one block through both and compares every sample and every detector gain.
  void render(int32_t frames) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    fast.render(frames);
    reference.render(left.data(), right.data(), frames);
    for (size_t i = 0; i < left.size(); ++i) {
      ASSERT_EQ(fast.left[i], left[i]) << "frame " << i;
      ASSERT_EQ(fast.right[i], right[i]) << "frame " << i;
    }
    for (int32_t k = 0; k < 16; ++k) ASSERT_EQ(fast.engine.detectorGain[k], reference.detectorGain[k]) << k;
    ASSERT_EQ(fast.engine.random().state, reference.random.state);
  }
};

void fullLoad(Pair& p, int32_t alg) {
  fullLoadWorkload(alg, [&](int32_t reg, int32_t value) {
    p.write(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
  });
}

TEST(EngineEquivalence, FullLoadAlgorithmsSevenAndZeroWithReleases) {
  for (int32_t alg : {7, 0}) {
    Pair p;
    fullLoad(p, alg);
    for (int32_t block = 0; block < 300; ++block) {
      if (block == 150) {
        for (int32_t ch = 0; ch < 8; ch += 2) p.write(0x08, static_cast<uint8_t>(ch), 17);
      }
      if (block == 220) p.write(0x08, 0x7B, 3);
      p.render(256);
      if (HasFatalFailure()) FAIL() << "algorithm " << alg << " block " << block;
    }
  }
}

TEST(EngineEquivalence, NoiseOperatorsAndNoiseLfosShareOneSequence) {
  Pair p;
  for (int32_t ch : {1, 3, 6}) {
    p.write(0x00, static_cast<uint8_t>(ch));
    p.write(0x02, 100);
    p.write(0x0F, static_cast<uint8_t>(0x80 | (ch * 5)));
    p.write(0x18, static_cast<uint8_t>(0xE0 + ch));
    p.write(0x1B, 3);
    p.write(0x19, 0x80 | 127);
    p.write(0x19, 127);
    p.write(static_cast<uint8_t>(0x38 + ch), 0x73);
    p.write(static_cast<uint8_t>(0x20 + ch), 0x3C);
    for (int32_t g = 0; g < 4; ++g) {
      const auto s = static_cast<uint8_t>(g * 8 + ch);
      p.write(0x60 + s, static_cast<uint8_t>(10 * g));
      p.write(0x80 + s, 28);
      p.write(0xA0 + s, 0x85);
      p.write(0xE0 + s, 0x34);
    }
    p.write(0x08, static_cast<uint8_t>(0x78 | ch));
  }
  for (int32_t block = 0; block < 200; ++block) {
    if (block == 120) p.write(0x08, 0x03, 100);
    p.render(441);
    if (HasFatalFailure()) FAIL() << "block " << block;
  }
}

TEST(EngineEquivalence, DetectorsMuteAndFilterSwitching) {
  Pair p;
  fullLoad(p, 4 + 1);
  p.fast.engine.bus[2] = 5;
  p.reference.bus[2] = 5;
  p.fast.engine.bus[3] = 5;
  p.reference.bus[3] = 5;
  p.detector(5, 1u << 5, 3000.0f, 0.8f, false);
  p.detector(9, (1u << 5) | (1u << 0), 9000.0f, 0.5f, true);
  p.detector(10, 1u << 7, 100.0f, 0.5f, true);
  for (int32_t block = 0; block < 120; ++block) {
    if (block == 30) p.write(0x06, 0, 10);
    if (block == 40) p.write(0x06, 1, 0);
    if (block == 60) {
      p.fast.engine.mute = p.reference.mute = true;
      p.detector(5, 0, 3000.0f, 0.8f, false);
    }
    if (block == 80) p.fast.engine.mute = p.reference.mute = false;
    if (block == 90) p.write(0x01, 0x80, 7);
    p.render(300);
    if (HasFatalFailure()) FAIL() << "block " << block;
  }
}

// The engine renders a channel's frames in passes, one channel after the other, except for channels that
// draw from the shared generator, which go frame by frame when there are two or more of them and one is a
// noise LFO; silent stretches move the LFOs in bulk. Block lengths around the pass length, rates with several
// envelope ticks per frame, one and several noise users, and silence with noise LFOs running.
TEST(EngineEquivalence, PassesNoiseUsersAndSilentStretches) {
  struct Case {
    int32_t rate;
    std::vector<int32_t> noisy;
  };
  const Case cases[] = {{44100, {6}}, {44100, {2, 5}}, {4000, {1, 3, 7}}, {96000, {4}}, {8000, {}}};
  const int32_t lengths[] = {1, 63, 64, 65, 300, 1000, 17, 128};
  for (const Case& c : cases) {
    Pair p(c.rate);
    fullLoad(p, 3);
    for (int32_t ch : c.noisy) {
      p.write(0x00, static_cast<uint8_t>(ch));
      p.write(0x18, 0xF4);
      p.write(0x1B, 3);
      if (ch == c.noisy.front()) p.write(0x0F, 0x80 | 9);
    }
    for (int32_t block = 0; block < 120; ++block) {
      if (block == 40) {
        p.write(0x06, 0, 5);
        for (int32_t ch = 0; ch < 8; ++ch) p.write(0x09, static_cast<uint8_t>(ch), 5);
      }
      if (block == 80) {
        for (int32_t ch = 0; ch < 8; ch += 3) p.write(0x08, static_cast<uint8_t>(0x78 | ch), 2);
      }
      if (block == 100) p.write(0x06, 1, 0);
      p.render(lengths[block % 8]);
      if (HasFatalFailure()) FAIL() << "rate " << c.rate << " block " << block;
    }
  }
}

// Noise C2s of several sounding channels draw from the shared generator frame by frame in channel order.
// Without a noise LFO each of them renders its pass alone and the signs are drawn afterwards in that
// order. C2s with long and short noise periods under every algorithm, decaying to silence, released and
// keyed again in mid-pass, writes to other channels in between, and a noise LFO that comes and goes.
TEST(EngineEquivalence, NoiseOperatorsRenderAloneAndDrawInTurn) {
  struct Noise {
    int32_t ch;
    int32_t nfrq;
  };
  struct Case {
    int32_t rate;
    std::vector<Noise> noise;
  };
  const Case cases[] = {{44100, {{1, 31}, {2, 28}, {5, 10}}},
                        {44100, {{0, 0}, {7, 30}}},
                        {8000, {{3, 31}, {4, 2}, {6, 22}}},
                        {96000, {{2, 31}, {3, 31}, {4, 31}, {5, 31}}}};
  const int32_t lengths[] = {441, 64, 1, 100, 63, 65, 512, 7};
  for (const Case& c : cases) {
    Pair p(c.rate);
    fullLoad(p, 7);
    for (const Noise& n : c.noise) {
      p.write(0x00, static_cast<uint8_t>(n.ch));
      p.write(0x0F, static_cast<uint8_t>(0x80 | n.nfrq));
      p.write(static_cast<uint8_t>(0x20 + n.ch), static_cast<uint8_t>(0xC0 | (n.ch << 3) | n.ch));
      const auto c2 = static_cast<uint8_t>(24 + n.ch);
      p.write(0xA0 + c2, static_cast<uint8_t>(0x80 | (4 * n.ch)));  // some decay to silence, some hold
      p.write(0xE0 + c2, 0xF0 | static_cast<uint8_t>(n.ch + 4));
    }
    for (int32_t block = 0; block < 96; ++block) {
      const int32_t frames = lengths[block % 8];
      const Noise& n = c.noise[static_cast<size_t>(block) % c.noise.size()];
      if (block % 6 == 2) p.write(0x08, static_cast<uint8_t>(n.ch), frames / 3);
      if (block % 6 == 4) p.write(0x08, static_cast<uint8_t>(0x78 | n.ch), frames / 2);
      if (block % 5 == 1) {
        const auto other = static_cast<uint8_t>((n.ch + 1) & 7);
        p.write(static_cast<uint8_t>(0x60 + 24 + other), static_cast<uint8_t>(block % 40), frames / 4);
        p.write(static_cast<uint8_t>(0x28 + other), static_cast<uint8_t>(0x30 + block % 64), frames / 4);
      }
      if (block == 40 || block == 60) {
        p.write(0x00, 0, 5);
        p.write(0x1B, block == 40 ? 3 : 2, 5);
      }
      p.render(frames);
      if (HasFatalFailure()) FAIL() << "rate " << c.rate << " block " << block;
    }
  }
}

TEST(EngineEquivalence, RandomRegisterStreams) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    Pair p(seed % 3 == 0 ? 48000 : 44100);
    for (int32_t block = 0; block < 150; ++block) {
      const int32_t frames = 1 + pick(600);
      for (int32_t n = pick(24); n > 0; --n) {
        const int32_t stamp = pick(frames + 60);
        const int32_t kind = pick(100);
        const auto v = static_cast<uint8_t>(pick(256));
        const auto ch = static_cast<uint8_t>(pick(8));
        if (kind < 35) {
          const uint8_t bases[6] = {0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0};
          uint8_t value = v;
          if (bases[kind % 6] == 0x60) value = static_cast<uint8_t>(v & 0x3F);  // mostly audible levels
          if (bases[kind % 6] == 0x80) value = static_cast<uint8_t>(v | 0x10);  // mostly quick attacks
          p.write(static_cast<uint8_t>(bases[kind % 6] + pick(32)), value, stamp);
        } else if (kind < 55) {
          p.write(0x08, static_cast<uint8_t>(v & 0x7F), stamp);
        } else if (kind < 67) {
          p.write(static_cast<uint8_t>(0x20 + 8 * pick(4) + ch), v, stamp);
        } else if (kind < 80) {
          const uint8_t regs[6] = {0x01, 0x18, 0x19, 0x1B, 0x0F, 0x02};
          p.write(0x00, ch, stamp);
          p.write(regs[pick(6)], static_cast<uint8_t>(kind == 70 ? v | 0x80 : v & 0x7F), stamp);
        } else if (kind < 90) {
          p.write(0x00, ch, stamp);
          p.write(static_cast<uint8_t>(0x02 + pick(3)), static_cast<uint8_t>(v & 0x7F), stamp);
        } else if (kind < 95) {
          p.write(static_cast<uint8_t>(0x05 + pick(2)), static_cast<uint8_t>(v % 8), stamp);
        } else if (kind < 99) {
          p.write(0x09, ch, stamp);
        } else {
          p.write(static_cast<uint8_t>(pick(256)), v, stamp);  // anything, including voice reset
        }
      }
      p.render(frames);
      if (HasFatalFailure()) FAIL() << "seed " << seed << " block " << block;
    }
  }
}

}  // namespace
