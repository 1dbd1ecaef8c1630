/*
 * Tests the Standard MIDI File reader, its writer and the tempo map by parsing byte images built
 * in memory. Small helpers assemble big-endian header and track chunks, and the merged event list
 * is compared row by row with an expected table. Parse errors are checked only by searching for a
 * phrase in the error text, so the messages can carry more context. Writer output is read back
 * through the same parser, and the tempo map turns ticks into microseconds and into sample frames
 * for both quarter-note and SMPTE time bases.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/midi/MidiFile.h"
#include "tools/midi/MidiWriter.h"
#include "tools/midi/TempoMap.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Builds the fixed 14-byte MThd chunk: magic, a length of 6, then format, track count and
// division, each stored high byte first. When the division's high byte has its top bit set, as in
// 0xE728, the SMF standard reads it as a negative SMPTE frame rate, and the low byte gives ticks
// per frame.
Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          static_cast<uint8_t>(format >> 8),
          static_cast<uint8_t>(format),
          static_cast<uint8_t>(tracks >> 8),
          static_cast<uint8_t>(tracks),
          static_cast<uint8_t>(division >> 8),
          static_cast<uint8_t>(division)};
}

// Only the low two bytes of the 32-bit chunk length are filled and the top two are zero, so a body
// must stay under 65536 bytes or its length wraps.
Bytes track(const Bytes& body) {
  Bytes out = {
      'M', 'T', 'r', 'k', 0, 0, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Concatenates the parts in argument order, which lets a test splice extra chunks or cut pieces
// anywhere in a file.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A delta-0 end-of-track meta event. A track body without it fails to parse, as the "no end of
// track" case shows.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

bool parse(MidiFile& file, const Bytes& data, std::string& error) {
  return file.parse(data.data(), data.size(), error);
}

struct Expected {
  uint64_t tick;
  uint16_t track;
  uint8_t status, data1, data2;
};

// The size is asserted first, so the loop never indexes past either vector, and each message names
// the failing row.
void expectEvents(const MidiFile& file, const std::vector<Expected>& want) {
  ASSERT_EQ(file.events.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const MidiEvent& e = file.events[i];
    EXPECT_EQ(e.tick, want[i].tick) << "event " << i;
    EXPECT_EQ(e.track, want[i].track) << "event " << i;
    EXPECT_EQ(e.status, want[i].status) << "event " << i;
    EXPECT_EQ(e.data1, want[i].data1) << "event " << i;
    EXPECT_EQ(e.data2, want[i].data2) << "event " << i;
  }
}
}  // namespace

// Deltas: 0x3C is 60, and 0x81 0x00 is 1×128 + 0 = 128, so the note-offs land at tick 60 + 128 =
// 188. They stay 0x90 events with a data2 of 0, and one-data-byte messages report a data2 of 0.
TEST(MidiFile, FormatZeroWithRunningStatusAndOneByteMessages) {
  // Note on C4, running-status note on E4 60 ticks later, program change, running-status program
  // change, a two-byte delta (0x81 0x00 = 128), running-status note offs as velocity 0.
  Bytes body = {0x00, 0x90, 0x3C, 0x64, 0x3C, 0x40, 0x50, 0x00, 0xC1, 0x05,
                0x00, 0x07, 0x81, 0x00, 0x90, 0x3C, 0x00, 0x00, 0x40, 0x00};
  body.insert(body.end(), kEnd.begin(), kEnd.end());
  MidiFile file;
  std::string error;
  ASSERT_TRUE(parse(file, cat({header(0, 1, 96), track(body)}), error)) << error;
  EXPECT_EQ(file.format, 0);
  EXPECT_FALSE(file.smpte);
  EXPECT_EQ(file.ticksPerQuarter, 96);
  expectEvents(file, {{0, 0, 0x90, 0x3C, 0x64},
                      {60, 0, 0x90, 0x40, 0x50},
                      {60, 0, 0xC1, 0x05, 0},
                      {60, 0, 0xC1, 0x07, 0},
                      {188, 0, 0x90, 0x3C, 0x00},
                      {188, 0, 0x90, 0x40, 0x00}});
  // The end-of-track comes with delta 0 after the last event, so the last tick equals that event's
  // tick.
  EXPECT_EQ(file.lastTick, 188u);
}

// Conductor tempos are 0x07A120 = 500000 at tick 0 and, after a delta of 0x83 0x00 = 3×128 = 384,
// 0x061A80 = 400000. The second track's deltas 0x81 0x40 = 192 give ticks 192 and 384, and its
// final delta of 16 ends it at 400.
TEST(MidiFile, FormatOneMergesTracksByTickKeepingTrackOrderAtEqualTicks) {
  Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x83,
                     0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80};
  conductor.insert(conductor.end(), kEnd.begin(), kEnd.end());
  Bytes first = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  Bytes second = {0x81, 0x40, 0x95, 0x30, 0x50, 0x81, 0x40, 0xE5, 0x00, 0x60, 0x10, 0xFF, 0x2F, 0x00};
  MidiFile file;
  std::string error;
  ASSERT_TRUE(parse(file, cat({header(1, 3, 96), track(conductor), track(first), track(second)}), error))
      << error;
  EXPECT_EQ(file.trackCount, 3);
  // Track indices count from 0 with the conductor as track 0. At tick 384 the track-1 event comes
  // before the track-2 event. Tempo meta events go to tempos rather than events.
  expectEvents(file, {{0, 1, 0x90, 0x3C, 0x64},
                      {192, 2, 0x95, 0x30, 0x50},
                      {384, 1, 0x80, 0x3C, 0x00},
                      {384, 2, 0xE5, 0x00, 0x60}});
  ASSERT_EQ(file.tempos.size(), 2u);
  EXPECT_EQ(file.tempos[0].tick, 0u);
  EXPECT_EQ(file.tempos[0].microsPerQuarter, 500000u);
  EXPECT_EQ(file.tempos[1].tick, 384u);
  EXPECT_EQ(file.tempos[1].microsPerQuarter, 400000u);
  // The last tick is the latest end of any track, here the second track's end at 384 + 16.
  EXPECT_EQ(file.lastTick, 400u);
}

TEST(MidiFile, ChunksOfOtherTypesAreSkipped) {
  // The unknown chunk is skipped by its declared length of 3, so the track that follows is still
  // found.
  Bytes alien = {'X', 'Y', 'Z', 'W', 0, 0, 0, 3, 1, 2, 3};
  Bytes body = {0x00, 0x90, 0x3C, 0x64};
  body.insert(body.end(), kEnd.begin(), kEnd.end());
  MidiFile file;
  std::string error;
  ASSERT_TRUE(parse(file, cat({header(0, 1, 96), alien, track(body)}), error)) << error;
  expectEvents(file, {{0, 0, 0x90, 0x3C, 0x64}});
}

TEST(MidiFile, SystemExclusiveAndMetaEventsAreSkippedAndCancelRunningStatus) {
  // The sysex length 0x03 and the text meta length 0x02 are variable-length counts. Both events
  // are skipped, and the next note restates its status byte.
  Bytes body = {0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7,
                0x00, 0xFF, 0x01, 0x02, 'h',  'i',  0x00, 0x90, 0x3E, 0x64};
  body.insert(body.end(), kEnd.begin(), kEnd.end());
  MidiFile file;
  std::string error;
  ASSERT_TRUE(parse(file, cat({header(0, 1, 96), track(body)}), error)) << error;
  expectEvents(file, {{0, 0, 0x90, 0x3C, 0x64}, {0, 0, 0x90, 0x3E, 0x64}});

  // After a zero-length meta event, the bytes 0x3E 0x64 have no status to run on, because the meta
  // event cleared it.
  Bytes stale = {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3E, 0x64};
  stale.insert(stale.end(), kEnd.begin(), kEnd.end());
  EXPECT_FALSE(parse(file, cat({header(0, 1, 96), track(stale)}), error));
  EXPECT_NE(error.find("without a status byte"), std::string::npos) << error;
}

TEST(MidiFile, MalformedInputGivesAnErrorNamingTheFault) {
  Bytes note = {0x00, 0x90, 0x3C, 0x64};
  Bytes good = note;
  good.insert(good.end(), kEnd.begin(), kEnd.end());
  Bytes whole = cat({header(0, 1, 96), track(good)});
  Bytes truncated(whole.begin(), whole.end() - 3);
  Bytes beyond = whole;
  // The header takes bytes 0 to 13 and "MTrk" takes 14 to 17, so byte 18 is the top byte of the
  // track length. This gives 0x7F000008 = 2130706440 bytes.
  beyond[18] = 0x7F;  // track length high byte: far more than the file holds
  Bytes shortHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0};

  struct Case {
    const char* name;
    Bytes data;
    const char* message;
  };
  // Header 0xE028 asks for 32 frames per second, since 0xE0 is -32. A delta stops at four bytes,
  // so a fifth continuation is refused. The sysex length 0x7F = 127 exceeds the one byte that
  // follows it. The meta length 0x81 expects another byte that never comes.
  const Case cases[] = {
      {"empty", {}, "not a Standard MIDI File"},
      {"wrong magic", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "not a Standard MIDI File"},
      {"header beyond the end", shortHeader, "header chunk declares 6 bytes"},
      {"truncated track", truncated, "declares 8 bytes but only 5 remain"},
      {"chunk length beyond the end", beyond, "declares 2130706440 bytes but only 8 remain"},
      {"format 2", cat({header(2, 1, 96), track(good)}), "format 2"},
      {"format 0 with two tracks", cat({header(0, 2, 96), track(good), track(good)}),
       "format 0 file holds one"},
      {"no tracks", header(1, 0, 96), "no tracks"},
      {"zero time base", cat({header(0, 1, 0), track(good)}), "0 ticks per quarter"},
      {"bad SMPTE rate", cat({header(0, 1, 0xE028), track(good)}), "32 frames per second"},
      {"missing track", cat({header(1, 2, 96), track(good)}), "ends after 1 of 2 tracks"},
      {"partial chunk header", cat({header(1, 2, 96), track(good), Bytes{'M', 'T'}}),
       "inside a chunk header"},
      {"no end of track", cat({header(0, 1, 96), track(note)}), "without an end-of-track"},
      {"data byte first", cat({header(0, 1, 96), track({0x00, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00})}),
       "without a status byte"},
      {"data byte above 127",
       cat({header(0, 1, 96), track({0x00, 0x90, 0x3C, 0x90, 0x00, 0xFF, 0x2F, 0x00})}),
       "data byte above 127"},
      {"message cut by the track end", cat({header(0, 1, 96), track({0x00, 0x90, 0x3C})}),
       "inside a channel message"},
      {"delta of five bytes",
       cat({header(0, 1, 96), track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64})}), "delta time"},
      {"event longer than the track", cat({header(0, 1, 96), track({0x00, 0xF0, 0x7F, 0x01})}),
       "declares 127 bytes"},
      {"meta length cut", cat({header(0, 1, 96), track({0x00, 0xFF, 0x01, 0x81})}), "event length"},
      {"tempo of two bytes",
       cat({header(0, 1, 96), track({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0xFF, 0x2F, 0x00})}),
       "tempo event of 2 bytes"},
      {"tempo of zero",
       cat({header(0, 1, 96), track({0x00, 0xFF, 0x51, 0x03, 0, 0, 0, 0x00, 0xFF, 0x2F, 0x00})}),
       "tempo of 0"},
      {"real-time status", cat({header(0, 1, 96), track({0x00, 0xF8, 0x00, 0xFF, 0x2F, 0x00})}),
       "0xF8 is not allowed"},
  };
  // Each case gets a fresh MidiFile and error string, so state left by one case cannot hide a
  // failure in the next.
  for (const Case& c : cases) {
    MidiFile file;
    std::string error;
    EXPECT_FALSE(parse(file, c.data, error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST(MidiFile, WriterOutputReadsBackWithAndWithoutRunningStatus) {
  MidiWriter writer(1, 480);
  int conductor = writer.addTrack();
  writer.tempo(conductor, 0, 600000);
  int t = writer.addTrack();
  writer.trackName(t, "lead");
  writer.program(t, 0, 3, 17);
  writer.note(t, 0, 3, 60, 100, 480);
  writer.control(t, 240, 3, 10, 20);
  writer.bend(t, 300, 3, -8192);
  writer.bend(t, 310, 3, 8191);
  // 200000 is above 16383 and below 2^21, so its variable-length delta takes exactly three bytes.
  writer.note(t, 480, 3, 62, 90, 200000);  // a delta needing three bytes
  writer.endAt(t, 1000);
  for (bool running : {true, false}) {
    Bytes data = writer.bytes(running);
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parse(file, data, error)) << error;
    // A note's end is read back as a velocity-0 note-on at start + length. The end at 480 sorts
    // before the new note at 480. Bend -8192 is written as 0x00 0x00 and 8191 as 0x7F 0x7F. The
    // track name and the conductor's tempo do not appear among the events.
    expectEvents(file, {{0, 1, 0xC3, 17, 0},
                        {0, 1, 0x93, 60, 100},
                        {240, 1, 0xB3, 10, 20},
                        {300, 1, 0xE3, 0x00, 0x00},
                        {310, 1, 0xE3, 0x7F, 0x7F},
                        {480, 1, 0x93, 60, 0},
                        {480, 1, 0x93, 62, 90},
                        {200480, 1, 0x93, 62, 0}});
    // The last note's end at 480 + 200000 sets the last tick, even though endAt named tick 1000.
    EXPECT_EQ(file.lastTick, 200480u);
  }
  // All channel events here share channel 3, so running status drops their repeated status bytes
  // and gives a shorter file.
  EXPECT_LT(writer.bytes(true).size(), writer.bytes(false).size());
}

TEST(MidiFile, LoadReportsThePathAndNeverChangesTheFile) {
  std::string error;
  MidiFile file;
  EXPECT_FALSE(file.load("/nonexistent/song.mid", error));
  EXPECT_NE(error.find("/nonexistent/song.mid: cannot open"), std::string::npos) << error;

  Bytes body = {0x00, 0x90, 0x3C, 0x64};
  // The track has no end-of-track, so the load must fail while parsing, after the file was opened.
  Bytes data = cat({header(0, 1, 96), track(body)});
  auto path = std::filesystem::temp_directory_path() / "zelk-midifile-test.mid";
  FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  EXPECT_FALSE(file.load(path.string(), error));
  // rfind with position 0 tests that the text starts with the path; the message counts tracks from
  // 1.
  EXPECT_EQ(error.rfind(path.string() + ": track 1", 0), 0u) << error;
  // An unchanged size shows that a failed load does not write to the file.
  EXPECT_EQ(std::filesystem::file_size(path), data.size());
  std::filesystem::remove(path);
}

// At 96 ticks per quarter and 500000 µs, tick 192 is 1 s. The two changes at 192 resolve to
// 400000, so tick 288 is 1.4 s, or 61740 frames at 44100. The other track's 1000000 from tick 288
// makes tick 336 1.4 + 48/96 = 1.9 s, or 91200 frames at 48000.
TEST(TempoMap, FollowsTempoChangesAcrossTracks) {
  MidiWriter writer(1, 96);
  int conductor = writer.addTrack();
  writer.tempo(conductor, 0, 500000);    // 120 bpm
  writer.tempo(conductor, 192, 250000);  // 240 bpm from beat 3
  writer.tempo(conductor, 192, 400000);  // the last change at one tick holds: 150 bpm
  int other = writer.addTrack();
  writer.tempo(other, 288, 1000000);  // 60 bpm from beat 4, set by another track
  writer.note(other, 0, 0, 60, 100, 400);
  MidiFile file;
  std::string error;
  Bytes data = writer.bytes();
  ASSERT_TRUE(parse(file, data, error)) << error;
  TempoMap map(file);
  EXPECT_DOUBLE_EQ(static_cast<double>(map.micros(0)), 0.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(map.micros(96)), 500000.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(map.micros(192)), 1000000.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(map.micros(288)), 1400000.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(map.micros(336)), 1900000.0);
  EXPECT_EQ(map.frame(288, 44100), 61740u);
  EXPECT_EQ(map.frame(1, 44100), 230u);  // 5208.33 us = 229.69 frames, rounded
  EXPECT_EQ(map.frame(336, 48000), 91200u);
}

TEST(TempoMap, WithoutTempoEventsPlaysAt120BeatsPerMinute) {
  MidiWriter writer(0, 480);
  int t = writer.addTrack();
  writer.note(t, 0, 0, 60, 100, 960);
  MidiFile file;
  std::string error;
  Bytes data = writer.bytes();
  ASSERT_TRUE(parse(file, data, error)) << error;
  // With no tempo event, 960 ticks at 480 per quarter are two quarters of 500000 µs, which is 1 s
  // or 44100 frames.
  EXPECT_EQ(TempoMap(file).frame(960, 44100), 44100u);
}

TEST(TempoMap, SmpteTimeBaseIgnoresTempoEvents) {
  struct Case {
    uint16_t division;
    uint64_t tick;
    uint64_t frame;  // at 48,000 Hz
  };
  const Case cases[] = {
      {0xE728, 1000, 48000},  // 25 frames of 40 ticks: 1000 ticks per second
      {0xE850, 2400, 60000},  // 24 frames of 80 ticks: 1920 ticks per second
      {0xE204, 120, 48000},   // 30 frames of 4 ticks
      {0xE302, 60, 48048},    // 29 is 30000/1001 frames per second: 2 s of film frames take 2.002 s
  };
  // The tempo event at tick 0 must have no effect on the result. std::hex prints the failing
  // division in hex. 0xE850 gives 24×80 = 1920 ticks per second, so 2400 ticks are 1.25 s, or
  // 60000 frames. 0xE204 gives 30×4 = 120 ticks per second.
  for (const Case& c : cases) {
    MidiWriter writer(0, c.division);
    int t = writer.addTrack();
    writer.tempo(t, 0, 1000000);
    writer.note(t, 0, 0, 60, 100, c.tick);
    MidiFile file;
    std::string error;
    Bytes data = writer.bytes();
    ASSERT_TRUE(parse(file, data, error)) << error;
    EXPECT_TRUE(file.smpte);
    EXPECT_EQ(TempoMap(file).frame(c.tick, 48000), c.frame) << std::hex << c.division;
  }
}
