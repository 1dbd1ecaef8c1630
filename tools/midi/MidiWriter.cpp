/*
 * Collects events per track as raw bytes at absolute ticks, then bytes() turns them into a
 * Standard MIDI File: a six-byte header chunk, then one track chunk per addTrack call. The helpers
 * note, control, program, bend, tempo and trackName only build byte lists and append them, in any
 * order. Sorting happens when bytes() runs: each track is stably sorted by tick, closed with an
 * end-of-track event, and written as delta times with optional running status. save writes the
 * result of bytes() with running status on.
 */
#include "tools/midi/MidiWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kSysEx = 0xF0;
constexpr int32_t kBendCentre = 8192;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
// Writes a variable-length quantity: seven bits per byte, most significant group first, with the
// high bit set on every byte but the last. Ten groups cover 64 bits. Example: 200 splits into
// groups 0x48 and 0x01 and is written 0x81 0x48; zero still writes one byte, 0x00.
void putQuantity(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}
// Keeps the low seven bits, so out-of-range data wraps: 200 becomes 72.
uint8_t seven(int v) {
  return static_cast<uint8_t>(v & 0x7F);
}
// Channels wrap modulo 16, so channel 16 writes channel 0.
uint8_t channelStatus(uint8_t command, int channel) {
  return static_cast<uint8_t>(command | (channel & 0x0F));
}
}  // namespace

MidiWriter::MidiWriter(uint16_t format, uint16_t division) : format_(format), division_(division) {}

int MidiWriter::addTrack() {
  tracks_.emplace_back();
  return static_cast<int>(tracks_.size()) - 1;
}

void MidiWriter::event(int track, uint64_t tick, std::initializer_list<uint8_t> bytes) {
  tracks_[track].events.push_back({tick, std::vector<uint8_t>(bytes)});
}

void MidiWriter::tempo(int track, uint64_t tick, uint32_t micros) {
  event(track, tick,
        {kMeta, kMetaTempo, 3, static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
         static_cast<uint8_t>(micros)});
}

void MidiWriter::trackName(int track, const std::string& name) {
  Event e{0, {kMeta, kMetaTrackName}};
  putQuantity(e.data, name.size());
  e.data.insert(e.data.end(), name.begin(), name.end());
  tracks_[track].events.push_back(std::move(e));
}

void MidiWriter::note(int track, uint64_t tick, int channel, int key, int velocity, uint64_t length) {
  event(track, tick, {channelStatus(kNoteOn, channel), seven(key), seven(velocity)});
  // The note off is a note on with velocity 0, so both events share one status byte and running
  // status can drop the second.
  event(track, tick + length, {channelStatus(kNoteOn, channel), seven(key), 0});
}

void MidiWriter::control(int track, uint64_t tick, int channel, int controller, int value) {
  event(track, tick, {channelStatus(kControlChange, channel), seven(controller), seven(value)});
}

void MidiWriter::program(int track, uint64_t tick, int channel, int program) {
  event(track, tick, {channelStatus(kProgramChange, channel), seven(program)});
}

void MidiWriter::bend(int track, uint64_t tick, int channel, int value) {
  // Shifts the value to 0..16383 and clamps it. Example: value 100 gives 8292, sent as low seven
  // bits 100 then high seven bits 64.
  int v = std::clamp(value + kBendCentre, 0, 2 * kBendCentre - 1);
  event(track, tick, {channelStatus(kPitchBend, channel), seven(v), seven(v >> 7)});
}

void MidiWriter::endAt(int track, uint64_t tick) {
  tracks_[track].end = tick;
}

std::vector<uint8_t> MidiWriter::bytes(bool runningStatus) const {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  put32(out, 6);
  put16(out, format_);
  put16(out, static_cast<uint16_t>(tracks_.size()));
  put16(out, division_);
  for (const Track& track : tracks_) {
    // A copy is sorted so bytes() stays const and repeated calls give the same output. stable_sort
    // keeps insertion order at equal ticks, so an event added earlier at the same tick is written
    // first.
    std::vector<Event> events = track.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    uint64_t last = events.empty() ? 0 : events.back().tick;
    events.push_back({std::max(last, track.end), {kMeta, kMetaEndOfTrack, 0}});

    std::vector<uint8_t> body;
    uint64_t tick = 0;
    uint8_t running = 0;
    for (const Event& e : events) {
      // Deltas are never negative because the events are sorted.
      putQuantity(body, e.tick - tick);
      tick = e.tick;
      uint8_t status = e.data[0];
      bool channel = status < kSysEx;
      // Status bytes below 0xF0 are channel messages; only those set or reuse the running status.
      // A meta or system-exclusive event clears it, so the next channel event writes its status
      // again.
      size_t from = (runningStatus && channel && status == running) ? 1 : 0;
      running = channel ? status : 0;
      body.insert(body.end(), e.data.begin() + static_cast<std::ptrdiff_t>(from), e.data.end());
    }
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

bool MidiWriter::save(const std::string& path, std::string& error) const {
  std::vector<uint8_t> data = bytes();
  // If opening fails the stream is already in a failed state and the check below reports it; a
  // failed write or close is caught by the same check.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
  }
  if (!out) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}
