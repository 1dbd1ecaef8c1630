/*
 * Draws one line on standard error that each redraw overwrites with a carriage return, holding a
 * 40-column bar and a percentage. It is active only when enabled and standard error is a terminal.
 * shown_ holds the last percentage drawn, so repeats are skipped and the line is cleared once.
 */
#include "tools/render/ProgressBar.h"

#include <unistd.h>

#include <algorithm>

namespace {
constexpr int kWidth = 40;
}

ProgressBar::ProgressBar(const char* label, bool enabled)
    : label_(label), active_(enabled && isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  finish();
}

void ProgressBar::update(double fraction) {
  if (!active_) return;
  int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
  if (percent == shown_) return;
  shown_ = percent;
  // At 37 percent, 37 * 40 / 100 = 14 columns of '#' are taken from the 40-character string and
  // followed by 26 spaces.
  int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_, filled, "########################################",
               kWidth - filled, "", percent);
  std::fflush(stderr);
}

void ProgressBar::finish() {
  // With nothing drawn there is nothing to clear, and resetting shown_ lets the destructor's call
  // after an explicit finish do nothing.
  if (!active_ || shown_ < 0) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = -1;
}
