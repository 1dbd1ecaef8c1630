/*
 * Assigns OPM channels to notes using two ChannelLists: busy_ in order of assignment and free_ in
 * order of release. allocate first refuses a key that its MIDI channel already holds. Unless
 * firstFree_ is set, it then looks in free_ for a channel that last played the same MIDI channel,
 * preferring one that also played the same program. Otherwise takeChannel takes the front of free_
 * or steals the oldest busy channel. claim and release move a channel between the lists by hand.
 */
#include "driver/VoiceAllocator.h"

#include "driver/OpmChannelState.h"

VoiceAllocator::VoiceAllocator(int32_t channels) {
  for (int32_t ch = 0; ch < channels; ++ch) free_.pushBack(ch);
}

// Walks busy_ oldest first, so the oldest matching channel wins; channels in free_ never match.
int32_t VoiceAllocator::findChannel(const OpmChannelState* opm, int32_t m, int32_t key) const {
  for (int32_t ch : busy_) {
    const OpmChannelState& c = opm[ch];
    if (c.midiChannel == m && c.holdsKey() && (key == kAnyKey || c.note == key)) return ch;
  }
  return kNoChannel;
}

int32_t VoiceAllocator::takeChannel() {
  // With free_ empty the oldest busy channel is stolen and becomes the newest: busy [2,5,1] gives
  // 2 and leaves busy [5,1,2].
  const int32_t ch = free_.empty() ? busy_.popFront() : free_.popFront();
  busy_.pushBack(ch);
  return ch;
}

int32_t VoiceAllocator::allocate(const OpmChannelState* opm, int32_t m, int32_t key, int32_t program) {
  if (findChannel(opm, m, key) != kNoChannel) return kNoChannel;
  int32_t ch = kNoChannel;
  if (!firstFree_) {
    // Take out every free channel that last played m; prefer those that also played its program.
    ChannelList preferred;
    ChannelList others;
    // i advances only when nothing was removed, since removeAt shifts the following entries down.
    for (int32_t i = 0; i < free_.size();) {
      const int32_t c = free_[i];
      if (opm[c].midiChannel == m) {
        (opm[c].program == program ? preferred : others).pushBack(c);
        free_.removeAt(i);
      } else {
        ++i;
      }
    }
    if (!preferred.empty()) {
      ch = preferred.popFront();
    } else if (!others.empty()) {
      ch = others.popFront();
    }
    // The candidates not chosen go back at the end of free_, preferred ones first, so they lose
    // their place in release order.
    if (ch != kNoChannel) {
      busy_.pushBack(ch);
      for (int32_t c : preferred) free_.pushBack(c);
      for (int32_t c : others) free_.pushBack(c);
    }
  }
  if (ch == kNoChannel) ch = takeChannel();
  return ch;
}

void VoiceAllocator::claim(int32_t ch) {
  // Removing from both lists lets ch be claimed from either list without leaving a duplicate.
  busy_.removeAll(ch);
  free_.removeAll(ch);
  busy_.pushBack(ch);
}

void VoiceAllocator::release(OpmChannelState* opm, int32_t ch) {
  opm[ch].note = OpmChannelState::kNoKey;
  busy_.removeAll(ch);
  free_.pushBack(ch);
}
