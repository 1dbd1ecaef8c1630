#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

// The engine's output low-pass for one side: second order, a double zero at the Nyquist frequency and
// unity gain at DC (18 x 4 / 72), in signed 32-bit integers with an arithmetic shift.
class OutputFilter {
 public:
  int32_t process(int32_t side) {
    const int32_t x = 18 * side;
    const int32_t y = (x + 2 * x1_ + x2_ + 3 * y1_ - 11 * y2_) >> 6;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }
  // process() over `count` samples in place, in chunks: first the feed-forward part of every sample
  // (x + 2 x1 + x2) four at a time, then the feedback, which needs each output before the next, two a
  // round with the history in registers.
  void process(int32_t* samples, int32_t count) {
    for (int32_t done = 0; done < count; done += kChunk)
      processChunk(samples + done, std::min(kChunk, count - done));
  }
  void clear() { x1_ = x2_ = y1_ = y2_ = 0; }
  // True when the history is all zero, so a zero input gives zero and leaves it so.
  bool quiet() const { return (x1_ | x2_ | y1_ | y2_) == 0; }

 private:
  static constexpr int32_t kChunk = 64;
  // Lanes wrap as unsigned: the sums are those of the scalar form.
  using Lanes = uint32_t __attribute__((vector_size(16)));
  static constexpr int32_t kLanes = 4;

  static Lanes load(const int32_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(int32_t* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

  void processChunk(int32_t* samples, int32_t count) {
    // x = 18 x input, after the two previous.
    int32_t x[kChunk + 2];
    x[0] = x2_;
    x[1] = x1_;
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
      const Lanes v = load(samples + i);
      store(x + 2 + i, (v << 4) + (v << 1));
    }
    for (; i < count; ++i) x[2 + i] = 18 * samples[i];
    i = 0;
    for (; i + kLanes <= count; i += kLanes) {
      const Lanes previous = load(x + 1 + i);
      store(samples + i, load(x + 2 + i) + previous + previous + load(x + i));
    }
    for (; i < count; ++i) samples[i] = x[2 + i] + 2 * x[1 + i] + x[i];
    x2_ = x[count];
    x1_ = x[count + 1];
    int32_t y1 = y1_;
    int32_t y2 = y2_;
    i = 0;
    for (; i + 2 <= count; i += 2) {
      // y2 takes the newer output, then y1 the newest: the names are back in place after the round.
      y2 = (samples[i] + 3 * y1 - 11 * y2) >> 6;
      samples[i] = y2;
      y1 = (samples[i + 1] + 3 * y2 - 11 * y1) >> 6;
      samples[i + 1] = y1;
    }
    if (i < count) {
      const int32_t y = (samples[i] + 3 * y1 - 11 * y2) >> 6;
      samples[i] = y;
      y2 = y1;
      y1 = y;
    }
    y1_ = y1;
    y2_ = y2;
  }

  int32_t x1_ = 0;
  int32_t x2_ = 0;
  int32_t y1_ = 0;
  int32_t y2_ = 0;
};
