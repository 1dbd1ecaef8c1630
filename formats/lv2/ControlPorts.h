#pragma once
#include <array>
#include <cstdint>

#include "driver/Tone.h"

// The 55 tone parameters as LV2 control input ports, in the fields' own units (CON 0..7, TL 0..127,
// the switches 0/1, OpMsk the four key-on bits 0..15), and the change tracking that writes a port into
// its tone field only when the host moved it, as the VST build's parameter call does: the host
// supplies every port value in every block, and those it did not change must not overwrite a tone
// that a program, a restore or the editor changed meanwhile.
class ControlPorts {
 public:
  static constexpr int32_t kCount = 55;
  static constexpr int32_t kSymbolSize = 8;  // at most 7 characters and a NUL

  // The port symbol of parameter `index`: its name in lower case with '-' as '_' ("m1_tl").
  static void symbol(int32_t index, char (&text)[kSymbolSize]);
  // The port's range: 0..top.
  static int32_t top(int32_t index);
  // The port value that shows the tone's field, within the port's range.
  static int32_t portValue(const Tone& t, int32_t index);
  // The tone byte (ParameterTable::setToneByte) that port value `value` writes: rounded to the nearest
  // step and held within the range; NaN gives 0.
  static uint8_t toneByte(int32_t index, float value);

  // Audio thread. The next `changes` call takes the values it sees as the ports' state without writing
  // them: at the first block, and after a restore that set the tone itself.
  void resync() { synced_ = false; }
  // Calls write(index, toneByte) for each connected port whose value differs from the last one seen.
  template <typename Write>
  void changes(const std::array<const float*, kCount>& ports, Write&& write) {
    for (int32_t i = 0; i < kCount; ++i) {
      const float* port = ports[static_cast<size_t>(i)];
      if (port == nullptr) continue;
      float& last = last_[static_cast<size_t>(i)];
      const float value = *port;
      // Compares as bits, so a NaN a host leaves in a port is one value, not a change every block.
      if (synced_ && sameValue(value, last)) continue;
      const bool apply = synced_;
      last = value;
      if (apply) write(i, toneByte(i, value));
    }
    synced_ = true;
  }

 private:
  static bool sameValue(float a, float b);

  std::array<float, kCount> last_{};
  bool synced_ = false;
};
