#pragma once
#include <cstdint>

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
  // process() over `count` samples in place, with the history held in registers meanwhile.
  void process(int32_t* samples, int32_t count) {
    int32_t x1 = x1_;
    int32_t x2 = x2_;
    int32_t y1 = y1_;
    int32_t y2 = y2_;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t x = 18 * samples[i];
      const int32_t y = (x + 2 * x1 + x2 + 3 * y1 - 11 * y2) >> 6;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      samples[i] = y;
    }
    x1_ = x1;
    x2_ = x2;
    y1_ = y1;
    y2_ = y2;
  }
  void clear() { x1_ = x2_ = y1_ = y2_ = 0; }
  // True when the history is all zero, so a zero input gives zero and leaves it so.
  bool quiet() const { return (x1_ | x2_ | y1_ | y2_) == 0; }

 private:
  int32_t x1_ = 0;
  int32_t x2_ = 0;
  int32_t y1_ = 0;
  int32_t y2_ = 0;
};
