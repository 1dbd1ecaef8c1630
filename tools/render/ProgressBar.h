#pragma once
// A one-line progress bar on standard error, drawn only when standard error is a terminal.
#include <cstdio>

class ProgressBar {
 public:
  // `enabled` false (for --quiet) draws nothing even on a terminal.
  ProgressBar(const char* label, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Fraction done, 0..1; redraws only when the shown percentage changes.
  void update(double fraction);
  // Clears the line.
  void finish();

 private:
  const char* label_;
  bool active_;
  int shown_ = -1;
};
