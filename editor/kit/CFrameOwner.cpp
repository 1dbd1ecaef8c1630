/*
 * A null parent gets an offscreen window, any other a platform child window.
 */
#include "editor/kit/CFrameOwner.h"

#include "editor/kit/offscreen/COffscreenWindow.h"

std::unique_ptr<CWindowBackend> CFrameOwner::createWindow(void* parent, const CRect& size) {
  if (parent == nullptr) return std::make_unique<COffscreenWindow>();
  return createPlatformWindow(parent, size);
}
