#include "engine/FmEngine.h"

#include <algorithm>

FmEngine::FmEngine() = default;

void FmEngine::rebuildTables() {}

void FmEngine::applyRates() {}

void FmEngine::reset() { queue_.clear(); }

void FmEngine::resetVoices() { queue_.clear(); }

void FmEngine::render(float* left, float* right, int32_t frames) {
  if (frames <= 0) return;
  std::fill(left, left + frames, 0.0f);
  std::fill(right, right + frames, 0.0f);
}
