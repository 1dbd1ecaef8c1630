#include "editor/ZELKEdit.h"

ZELKEdit::ZELKEdit(AudioEffect* owner) : AEffEditor(owner) {
  rect = ERect{0, 0, kHeight, kWidth};
}

void ZELKEdit::refreshControls() { refreshRequests_.fetch_add(1, std::memory_order_relaxed); }

int32_t ZELKEdit::takeLearnTarget() { return -1; }
