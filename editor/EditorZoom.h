#pragma once
#include <cstdint>

// Where the editor's scale comes from, first match wins: the host's factor (its content-scale call);
// else the user's choice on the panel, remembered per user in a settings file ("zoom=150"), so that
// every later editor opens at it; else the screen's resolution, to the nearest zoom step. A missing or
// broken settings file is no choice. User-interface thread.
class EditorZoom {
 public:
  // The zooms the panel offers, in percent.
  static constexpr int32_t kChoices[] = {100, 125, 150, 175, 200};

  // The host's factor; 0 (or anything not above 0) forgets it.
  void setHostFactor(double factor);
  double hostFactor() const { return hostFactor_; }
  // The user's remembered choice in percent, or 0 when there is none.
  static int32_t userChoice();
  // Remembers `percent` (one of kChoices; 0 forgets the choice). False when the file cannot be written.
  static bool setUserChoice(int32_t percent);
  // The factor to draw at; `screenWindow` is the window whose screen counts (null: the default
  // screen), and without `onScreen` (no window at all) the screen does not count.
  double factor(void* screenWindow, bool onScreen) const;

 private:
  double hostFactor_ = 0.0;
};
