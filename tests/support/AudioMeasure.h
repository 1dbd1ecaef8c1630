#pragma once
// Measurements on rendered audio for tests: pitch from zero crossings, onset, level.
#include <cmath>
#include <cstddef>
#include <vector>

namespace audio {

// Frequency in hertz of the periodic signal x[begin, end) at `rate`, from its rising zero crossings
// (each located by linear interpolation between the two samples around it). 0 when fewer than two
// crossings are found.
inline double zeroCrossingFrequency(const std::vector<float>& x, size_t begin, size_t end, double rate) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (size_t i = begin + 1; i < end && i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * rate / (last - first);
}

// Index of the first sample whose magnitude exceeds `threshold`, or x.size().
inline size_t firstAbove(const std::vector<float>& x, float threshold, size_t begin = 0) {
  for (size_t i = begin; i < x.size(); ++i) {
    if (std::fabs(x[i]) > threshold) return i;
  }
  return x.size();
}

// Root-mean-square level of x[begin, end).
inline double rms(const std::vector<float>& x, size_t begin, size_t end) {
  double sum = 0.0;
  size_t n = 0;
  for (size_t i = begin; i < end && i < x.size(); ++i, ++n) sum += static_cast<double>(x[i]) * x[i];
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

}  // namespace audio
