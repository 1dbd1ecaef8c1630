#pragma once
#include <cstdint>

#include "driver/ChannelList.h"

struct OpmChannelState;

// Which OPM channel plays a note: the busy list (channels given a note, oldest first) and the free list
// (channels without one, freed longest ago first), and the allocation rule between them. It reads and
// marks the channel records it is given and writes no register. Audio thread only.
class VoiceAllocator {
 public:
  static constexpr int32_t kNoChannel = -1;
  static constexpr int32_t kAnyKey = 255;

  // Every channel free, in index order.
  explicit VoiceAllocator(int32_t channels);

  // The first busy channel of MIDI channel m holding key (kAnyKey matches any held key), or kNoChannel.
  int32_t findChannel(const OpmChannelState* opm, int32_t m, int32_t key) const;
  // The front of the free list, else the oldest busy channel (stolen); appended to the busy list.
  int32_t takeChannel();
  // A new note of MIDI channel m playing program: kNoChannel when m already holds key, else the
  // channel chosen by the allocation rule, now at the back of the busy list.
  int32_t allocate(const OpmChannelState* opm, int32_t m, int32_t key, int32_t program);
  // Takes channel ch out of both lists and appends it to the busy list (the noise channel).
  void claim(int32_t ch);
  // Marks ch free: its key is released and it moves to the back of the free list.
  void release(OpmChannelState* opm, int32_t ch);
  bool isBusy(int32_t ch) const { return busy_.contains(ch); }

  // false: a new note prefers a free channel that last played its MIDI channel (and program).
  void setFirstFree(bool firstFree) { firstFree_ = firstFree; }
  bool firstFree() const { return firstFree_; }
  const ChannelList& busy() const { return busy_; }
  const ChannelList& free() const { return free_; }

 private:
  ChannelList busy_;
  ChannelList free_;
  bool firstFree_ = true;
};
