/*
 * Fixed-capacity list of channel numbers in insertion order; removals shift later entries forward,
 * and pushBack drops entries once full.
 */
#include "driver/ChannelList.h"

bool ChannelList::contains(int32_t ch) const {
  for (int32_t c : *this) {
    if (c == ch) return true;
  }
  return false;
}

void ChannelList::pushBack(int32_t ch) {
  if (size_ == kCapacity) return;
  items_[size_++] = ch;
}

int32_t ChannelList::popFront() {
  int32_t ch = items_[0];
  removeAt(0);
  return ch;
}

void ChannelList::removeAt(int32_t i) {
  for (int32_t j = i + 1; j < size_; ++j) items_[j - 1] = items_[j];
  --size_;
}

// One compacting pass: kept counts survivors, so removing an absent channel changes nothing.
void ChannelList::removeAll(int32_t ch) {
  int32_t kept = 0;
  for (int32_t j = 0; j < size_; ++j) {
    if (items_[j] != ch) items_[kept++] = items_[j];
  }
  size_ = kept;
}
