#pragma once
#include <cstdint>

// What the editor asks of the host's window it lives in, in the plug-in format's own request; each
// format's editor adapter implements it. User-interface thread.
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  // The editor now draws `width` x `height` pixels and would have its window that size.
  virtual void requestWindowSize(int32_t width, int32_t height) = 0;
};
