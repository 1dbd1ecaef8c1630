#pragma once
#include <cstdint>
#include <memory>

#include "editor/kit/CRect.h"
#include "editor/kit/CWindowBackend.h"

// What a frame asks of the editor that owns it: its window, and where the controls' begin and end of
// an edit go (to the host, through whatever plug-in format the owner speaks).
class CFrameOwner {
 public:
  virtual ~CFrameOwner() = default;
  // The frame's window: a child of the host's `parent`, or none at all (offscreen drawing) when the
  // parent is null.
  virtual std::unique_ptr<CWindowBackend> createWindow(void* parent, const CRect& size);
  // A control with `tag` starts or ends a user edit.
  virtual void beginEdit(int32_t tag) = 0;
  virtual void endEdit(int32_t tag) = 0;
};
