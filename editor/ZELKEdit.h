#pragma once
#include <atomic>
#include <cstdint>

#include "vst/AEffEditor.h"

class AudioEffect;

// The plug-in's 700 x 500 editor.
class ZELKEdit : public AEffEditor {
 public:
  static constexpr int16_t kWidth = 700;
  static constexpr int16_t kHeight = 500;

  explicit ZELKEdit(AudioEffect* effect);

  // Audio thread: asks the open window to reload every control from the current tone.
  void refreshControls();
  // Audio thread: the tag of the focused control (then unfocused), or -1.
  int32_t takeLearnTarget();

  // Any thread: how many refreshes were asked for since construction.
  int32_t refreshRequests() const { return refreshRequests_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> refreshRequests_{0};
};
