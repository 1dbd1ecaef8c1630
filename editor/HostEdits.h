#pragma once
#include <cstdint>

// How the editor tells the host about its edits, so the host stores them, records them as automation
// and marks the project changed. Parameter indexes are the 55 automatable parameters; values are
// normalised 0..1. User-interface thread only: nothing here is ever called from the audio thread.
class HostEdits {
 public:
  virtual ~HostEdits() = default;

  // One gesture on parameter `index`: a whole drag, or a single step (a click, a wheel notch, a key).
  virtual void beginEdit(int32_t index) = 0;
  // The editor has written the field of parameter `index`, which now reads `normalised`.
  virtual void performEdit(int32_t index, float normalised) = 0;
  virtual void endEdit(int32_t index) = 0;
  // State beyond the current values of the parameters changed (an imported bank, its names).
  virtual void stateChanged() = 0;
};
