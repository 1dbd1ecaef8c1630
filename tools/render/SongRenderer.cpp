/*
 * Plays a song through a host in fixed blocks. The constructor converts every event's tick to a
 * frame once and finds the song's end frame. run then repeats the same cycle for each block. It
 * gathers the events whose frames fall before the block's end, with offsets from the block's
 * start, and delivers them. It then renders the block, counts silent frames after the song's end,
 * hands the block to the sink and reports progress. After the song, the loop stops when the tail
 * has stayed silent long enough or reached its limit. Every block is full, so the total frame
 * count is a multiple of the block size.
 */
#include "tools/render/SongRenderer.h"

#include <algorithm>
#include <cmath>

SongRenderer::SongRenderer(const MidiFile& song, Settings settings) : song_(song), settings_(settings) {
  TempoMap map(song);
  uint32_t rate = static_cast<uint32_t>(settings_.rate);
  frames_.reserve(song.events.size());
  // frames_ keeps the events' own order, and run walks it with a single forward index.
  for (const MidiEvent& e : song.events) frames_.push_back(map.frame(e.tick, rate));
  songFrames_ = map.frame(song.lastTick, rate);
}

bool SongRenderer::run(RenderHost& host, const std::vector<RenderHost::Message>& prelude,
                       const BlockSink& sink, const Progress& progress, Result& result) const {
  const int32_t block = settings_.block;
  // A 10 s tail at 44100 Hz allows 441000 frames, and silence must last ceil(0.1 * 44100) = 4410
  // frames.
  const uint64_t tailLimit = static_cast<uint64_t>(std::ceil(settings_.tailSeconds * settings_.rate));
  const uint64_t silentNeeded = static_cast<uint64_t>(std::ceil(kSilentSeconds * settings_.rate));
  // expected is used only for progress; the fraction can exceed 1 by part of a block, and the
  // progress bar clamps it.
  const uint64_t expected = songFrames_ + tailLimit;

  std::vector<float> left(block), right(block);
  // The prelude goes out with the first block, ahead of that block's song events.
  std::vector<RenderHost::Message> messages = prelude;
  size_t next = 0;
  uint64_t position = 0;
  uint64_t silentRun = 0;
  result = Result{};
  result.songFrames = songFrames_;

  while (true) {
    // The song lasts until its end frame and until every event has been delivered, whichever is
    // later.
    bool inSong = position < songFrames_ || next < frames_.size();
    if (!inSong) {
      if (silentRun >= silentNeeded) {
        result.tailSilent = true;
        break;
      }
      // The limit is checked before each new block, so with a song end at 1000 and a limit of
      // 441000 rendering stops once position reaches 442000.
      if (position >= songFrames_ + tailLimit) break;
    }
    uint64_t end = position + static_cast<uint64_t>(block);
    for (; next < frames_.size() && frames_[next] < end; ++next) {
      const MidiEvent& e = song_.events[next];
      // Earlier blocks took every frame below position, so the offset always falls between 0 and
      // block - 1.
      messages.push_back({static_cast<int32_t>(frames_[next] - position), e.status, e.data1, e.data2});
    }
    host.processEvents(messages);
    messages.clear();
    host.processReplacing(left.data(), right.data(), block);

    // Silence is only looked for after the song's end, so rests inside the song never end it.
    for (int32_t i = 0; i < block; ++i) {
      bool quiet = std::fabs(left[i]) < kSilence && std::fabs(right[i]) < kSilence;
      // Any loud sample, or any sample before the song's end, resets the run; the count carries
      // across block boundaries.
      silentRun = (quiet && position + static_cast<uint64_t>(i) >= songFrames_) ? silentRun + 1 : 0;
    }
    // position is advanced before the sink and progress calls, so progress counts this block as
    // done.
    position = end;
    if (!sink(left.data(), right.data(), block)) return false;
    if (progress)
      progress(static_cast<double>(position) / static_cast<double>(std::max<uint64_t>(1, expected)));
  }
  result.totalFrames = position;
  return true;
}
