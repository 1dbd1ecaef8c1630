#pragma once
// Builds Standard MIDI Files from events at absolute ticks: the demo song's generator and the tests'
// fixtures use it.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class MidiWriter {
 public:
  MidiWriter(uint16_t format, uint16_t division);

  // Adds an empty track and answers its index.
  int addTrack();
  // Appends raw event bytes (status and data, or a whole meta/system-exclusive event) at `tick`.
  void event(int track, uint64_t tick, std::initializer_list<uint8_t> bytes);
  void tempo(int track, uint64_t tick, uint32_t microsPerQuarter);
  void trackName(int track, const std::string& name);
  // Note on at `tick`, note off (as note on with velocity 0) `length` ticks later.
  void note(int track, uint64_t tick, int channel, int key, int velocity, uint64_t length);
  void control(int track, uint64_t tick, int channel, int controller, int value);
  void program(int track, uint64_t tick, int channel, int program);
  // Bend -8192..8191, 0 at the centre.
  void bend(int track, uint64_t tick, int channel, int value);
  // The end-of-track event is placed at this tick or after the track's last event, whichever is later.
  void endAt(int track, uint64_t tick);

  // The file's bytes. Events of one track are written in tick order (equal ticks in insertion order);
  // `runningStatus` omits repeated channel status bytes.
  std::vector<uint8_t> bytes(bool runningStatus = true) const;
  bool save(const std::string& path, std::string& error) const;

 private:
  struct Event {
    uint64_t tick;
    std::vector<uint8_t> data;
  };
  struct Track {
    std::vector<Event> events;
    uint64_t end = 0;
  };
  uint16_t format_;
  uint16_t division_;
  std::vector<Track> tracks_;
};
