// Songs played through one ZELK instance by zelk-render's renderer: onsets land at the frames the tempo
// map gives whatever the block size, and the tail ends at silence or at its bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/midi/MidiFile.h"
#include "tools/midi/MidiWriter.h"
#include "tools/render/RenderHost.h"
#include "tools/render/SongRenderer.h"

namespace {
constexpr int kKey = 90;  // high, so the waveform leaves zero within a frame or two

struct Onset {
  uint64_t tick;
  int channel;
  uint64_t frame;  // at 44,100 Hz
};

// 96 ticks per quarter; 120 bpm to tick 192, then 240 bpm (set by the second track's tempo event).
// Frames worked out by hand: tick t before 192 lasts 5,208.33 us, after it 2,604.17 us.
const Onset kOnsets[] = {
    {10, 0, 2297},     // 52,083 us
    {100, 3, 22969},   // 520,833 us
    {192, 9, 44100},   // 1 s, on the tempo change
    {250, 15, 50761},  // 1,151,042 us
    {401, 5, 68102},   // 1,544,271 us
};

MidiFile parseSong(const MidiWriter& writer) {
  std::vector<uint8_t> bytes = writer.bytes();
  MidiFile file;
  std::string error;
  EXPECT_TRUE(file.parse(bytes.data(), bytes.size(), error)) << error;
  return file;
}

// The tempo map above with the given notes (indexes into kOnsets) in two tracks.
MidiFile onsetSong(const std::vector<size_t>& notes) {
  MidiWriter writer(1, 96);
  int conductor = writer.addTrack();
  writer.tempo(conductor, 0, 500000);
  int a = writer.addTrack();
  int b = writer.addTrack();
  writer.tempo(b, 192, 250000);
  for (size_t n : notes) {
    const Onset& o = kOnsets[n];
    writer.note(o.channel % 2 ? b : a, o.tick, o.channel, kKey, 127, 20);
  }
  writer.endAt(a, 420);
  return parseSong(writer);
}

struct Rendered {
  std::vector<float> left, right;
  SongRenderer::Result result;
};

Rendered render(const MidiFile& song, int32_t block, double tail) {
  RenderHost host("");
  host.start(44100, block);
  SongRenderer::Settings settings;
  settings.block = block;
  settings.tailSeconds = tail;
  SongRenderer renderer(song, settings);
  Rendered out;
  bool done = renderer.run(
      host, {},
      [&](const float* l, const float* r, int32_t n) {
        out.left.insert(out.left.end(), l, l + n);
        out.right.insert(out.right.end(), r, r + n);
        return true;
      },
      nullptr, out.result);
  EXPECT_TRUE(done);
  return out;
}

bool sounding(const Rendered& r, size_t i) {
  return r.left[i] != 0.0f || r.right[i] != 0.0f;
}
}  // namespace

TEST(SongRender, NoteOnsetsLandAtTheTempoMapsFramesForAnyBlockSize) {
  MidiFile song = onsetSong({0, 1, 2, 3, 4});
  SongRenderer schedule(song, {});
  std::vector<uint64_t> noteOns;
  for (size_t i = 0; i < song.events.size(); ++i) {
    const MidiEvent& e = song.events[i];
    if ((e.status & 0xF0) == 0x90 && e.data2 > 0) noteOns.push_back(schedule.eventFrames()[i]);
  }
  ASSERT_EQ(noteOns.size(), std::size(kOnsets));
  for (size_t i = 0; i < noteOns.size(); ++i) EXPECT_EQ(noteOns[i], kOnsets[i].frame) << "note " << i;

  // Each note alone in the song, so the silence before it is exact. Sound starts a fixed few frames
  // after the note's frame (the envelope's first steps and the output's quantisation), the same for
  // every note whatever block it falls in.
  int64_t latency = -1;
  for (size_t n = 0; n < std::size(kOnsets); ++n) {
    const uint64_t frame = kOnsets[n].frame;
    for (int32_t block : {512, 97, 4096}) {
      Rendered r = render(onsetSong({n}), block, 0.2);
      size_t first = 0;
      while (first < r.left.size() && !sounding(r, first)) ++first;
      ASSERT_LT(first, r.left.size());
      const int64_t delay = static_cast<int64_t>(first) - static_cast<int64_t>(frame);
      if (latency < 0) latency = delay;
      EXPECT_EQ(delay, latency) << "block " << block << " note at tick " << kOnsets[n].tick;
    }
  }
  EXPECT_GE(latency, 0);
  EXPECT_LE(latency, 16);
}

TEST(SongRender, TheTailEndsAtSilenceOrAtItsBound) {
  MidiWriter released(0, 96);
  int t = released.addTrack();
  released.note(t, 0, 0, 60, 100, 96);
  Rendered r = render(parseSong(released), 512, 30.0);
  EXPECT_EQ(r.result.songFrames, 22050u);
  EXPECT_TRUE(r.result.tailSilent);
  EXPECT_LT(r.result.totalFrames, 22050u + 30u * 44100u);
  EXPECT_EQ(r.left.size(), r.result.totalFrames);
  // The tail stops once a silence window has passed: the release was still sounding just before it.
  const size_t windowStart = r.left.size() - 4410 - 512;
  bool soundBefore = false;
  for (size_t i = windowStart - 4410; i < windowStart; ++i) soundBefore = soundBefore || sounding(r, i);
  EXPECT_TRUE(soundBefore);

  MidiWriter held(0, 96);
  t = held.addTrack();
  held.event(t, 0, {0x90, 60, 100});  // never released
  held.endAt(t, 96);
  Rendered h = render(parseSong(held), 512, 1.0);
  EXPECT_FALSE(h.result.tailSilent);
  EXPECT_GE(h.result.totalFrames, 22050u + 44100u);
  EXPECT_LT(h.result.totalFrames, 22050u + 44100u + 512u);
  EXPECT_TRUE(sounding(h, h.left.size() - 1));
}
