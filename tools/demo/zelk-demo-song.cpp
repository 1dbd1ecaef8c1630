// zelk-demo-song OUT.mid: writes ZELK FM's demo song, a 20-bar piece in A minor for the starter bank
// (electric piano, bass, drums, leads, strings, brass and bells), as a format 1 MIDI file.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/midi/MidiWriter.h"

namespace {
constexpr uint16_t kTicksPerQuarter = 480;
constexpr uint64_t kSixteenth = kTicksPerQuarter / 4;
constexpr uint64_t kEighth = kTicksPerQuarter / 2;
constexpr uint64_t kBar = 4 * kTicksPerQuarter;

// The chip sounds every key an octave above common MIDI tuning; the score is written at concert
// pitch and lowered here.
int chip(int concertKey) {
  return concertKey - 12;
}

// Starter bank programs.
enum Program {
  kTineEp = 0,
  kFingerBass = 8,
  kBrassSection = 12,
  kStrings = 16,
  kSquareLead = 20,
  kSawLead = 21,
  kVibraphone = 26,
  kTubularBell = 27,
  kKick = 28,
  kSnare = 29,
  kClosedHat = 30,
  kOpenHat = 31,
};

// MIDI channels, one per part (drums need one channel per sound: a channel plays one program).
enum Channel {
  kEp = 0,
  kBass = 1,
  kPad = 2,
  kLead = 3,
  kBells = 4,
  kBrass = 5,
  kKickCh = 9,
  kSnareCh = 10,
  kHatCh = 11,
  kOpenHatCh = 12
};

// Controllers.
constexpr int kGlideTime = 5;
constexpr int kDataEntry = 6;
constexpr int kVolume = 7;
constexpr int kPan = 10;
constexpr int kExpression = 11;
constexpr int kGlideOn = 65;
constexpr int kRpnLow = 100;
constexpr int kRpnHigh = 101;

// Sections, in bars.
constexpr int kIntroBar = 0;
constexpr int kVerseBar = 2;    // 8 bars: drums, bass, piano, square lead
constexpr int kChorusBar = 10;  // 8 bars: strings then brass, saw lead with portamento
constexpr int kOutroBar = 18;   // the tonic held to the end while the tempo slows
constexpr int kEndBar = 21;     // the song ends as the held notes are released

// A minor: Am F C G. Chords at concert pitch, close voicing around middle C; bass roots.
struct Chord {
  int notes[3];
  int root;
};
constexpr Chord kProgression[4] = {
    {{57, 60, 64}, 33}, {{57, 60, 65}, 29}, {{55, 60, 64}, 36}, {{55, 59, 62}, 31}};

struct Note {
  int start;   // in eighths from the phrase start
  int length;  // in eighths
  int key;     // concert pitch
};
using Phrase = std::vector<Note>;

uint64_t bar(int n) {
  return static_cast<uint64_t>(n) * kBar;
}

class DemoSong {
 public:
  DemoSong() : midi_(1, kTicksPerQuarter) {
    conductor_ = midi_.addTrack();
    midi_.trackName(conductor_, "ZELK FM demo");
  }

  void write() {
    tempo();
    int ep = part("Tine EP", kEp, kTineEp, 92, 40);
    int bass = part("Finger Bass", kBass, kFingerBass, 112, 64);
    int pad = part("Strings", kPad, kStrings, 88, 92);
    int lead = part("Lead", kLead, kSquareLead, 100, 60);
    int bells = part("Bells", kBells, kVibraphone, 84, 76);
    int brass = part("Brass", kBrass, kBrassSection, 90, 48);
    int drums = midi_.addTrack();
    midi_.trackName(drums, "Drums");
    setup(drums, kKickCh, kKick, 118, 64);
    setup(drums, kSnareCh, kSnare, 104, 58);
    setup(drums, kHatCh, kClosedHat, 84, 84);
    setup(drums, kOpenHatCh, kOpenHat, 76, 84);

    piano(ep);
    bassLine(bass);
    strings(pad);
    brassStabs(brass);
    melody(lead);
    bellsPart(bells);
    drumKit(drums);
  }

  bool save(const std::string& path, std::string& error) const { return midi_.save(path, error); }

 private:
  void tempo() {
    midi_.tempo(conductor_, 0, 60000000 / 112);
    midi_.tempo(conductor_, bar(kOutroBar), 60000000 / 100);
    midi_.tempo(conductor_, bar(kOutroBar + 1), 60000000 / 84);
    midi_.tempo(conductor_, bar(kOutroBar + 2), 60000000 / 72);
    midi_.endAt(conductor_, bar(kEndBar));
  }

  int part(const char* name, int channel, int program, int volume, int pan) {
    int track = midi_.addTrack();
    midi_.trackName(track, name);
    setup(track, channel, program, volume, pan);
    return track;
  }

  void setup(int track, int channel, int program, int volume, int pan) {
    midi_.program(track, 0, channel, program);
    midi_.control(track, 0, channel, kVolume, volume);
    midi_.control(track, 0, channel, kPan, pan);
    midi_.control(track, 0, channel, kExpression, 127);
  }

  void chord(int track, int channel, uint64_t at, uint64_t length, const Chord& c, int velocity) {
    for (int k : c.notes) midi_.note(track, at, channel, chip(k), velocity, length);
  }

  // Comping: a held chord, an off-beat push and a long chord on beat three.
  void piano(int track) {
    for (int b = kIntroBar; b < kChorusBar; ++b) {
      const Chord& c = kProgression[b % 4];
      uint64_t at = bar(b);
      chord(track, kEp, at, 6 * kSixteenth - 20, c, 96);
      chord(track, kEp, at + 6 * kSixteenth, 2 * kSixteenth - 20, c, 72);
      chord(track, kEp, at + 10 * kSixteenth, 6 * kSixteenth - 20, c, 88);
    }
    // The outro: the tonic chord, held while the tempo slows.
    chord(track, kEp, bar(kOutroBar), bar(kEndBar) - bar(kOutroBar), kProgression[0], 90);
    midi_.note(track, bar(kOutroBar + 1), kEp, chip(69), 70, bar(kEndBar) - bar(kOutroBar + 1));
  }

  void bassLine(int track) {
    const int steps[][3] = {{0, 3, 0}, {3, 2, 0}, {6, 2, 12}, {8, 3, 0}, {11, 2, 0}, {14, 2, 7}};
    for (int b = kVerseBar; b < kOutroBar; ++b) {
      int root = kProgression[b % 4].root;
      for (const auto& s : steps) {
        int velocity = s[0] % 8 == 0 ? 110 : 84;
        midi_.note(track, bar(b) + s[0] * kSixteenth, kBass, chip(root + s[2]), velocity,
                   s[1] * kSixteenth - 30);
      }
    }
    midi_.note(track, bar(kOutroBar), kBass, chip(33), 110, bar(kEndBar) - bar(kOutroBar));
  }

  // Whole-bar pads that swell with the expression controller.
  void strings(int track) {
    for (int b = kChorusBar; b < kChorusBar + 4; ++b) {
      chord(track, kPad, bar(b), kBar - 40, kProgression[b % 4], 100);
      for (int step = 0; step <= 8; ++step) {
        midi_.control(track, bar(b) + static_cast<uint64_t>(step) * kEighth, kPad, kExpression,
                      80 + step * 5);
      }
    }
    midi_.control(track, bar(kChorusBar + 4), kPad, kExpression, 127);
    // The last bar's chord, fading out.
    const int lastBar = kEndBar - 1;
    chord(track, kPad, bar(lastBar), kBar, kProgression[0], 96);
    for (int step = 0; step <= 8; ++step) {
      midi_.control(track, bar(lastBar) + static_cast<uint64_t>(step) * kEighth, kPad, kExpression,
                    127 - step * 8);
    }
  }

  void brassStabs(int track) {
    const int hits[][3] = {{0, 3, 112}, {6, 2, 96}, {12, 3, 104}};
    for (int b = kChorusBar + 4; b < kOutroBar; ++b) {
      for (const auto& h : hits) {
        chord(track, kBrass, bar(b) + h[0] * kSixteenth, h[1] * kSixteenth - 30, kProgression[b % 4], h[2]);
      }
    }
  }

  void play(int track, int atBar, const Phrase& phrase, int velocity, bool scoop) {
    for (const Note& n : phrase) {
      uint64_t at = bar(atBar) + static_cast<uint64_t>(n.start) * kEighth;
      uint64_t length = static_cast<uint64_t>(n.length) * kEighth - 10;
      if (scoop && n.length >= 4) {
        // Slide up into long notes from a quarter tone below.
        midi_.bend(track, at, kLead, -2048);
        for (int i = 1; i <= 8; ++i)
          midi_.bend(track, at + static_cast<uint64_t>(i) * 20, kLead, -2048 + i * 256);
      }
      midi_.note(track, at, kLead, chip(n.key), velocity, length);
    }
  }

  void melody(int track) {
    // Bend range 2 semitones through RPN 0.
    midi_.control(track, 0, kLead, kRpnHigh, 0);
    midi_.control(track, 0, kLead, kRpnLow, 0);
    midi_.control(track, 0, kLead, kDataEntry, 2);

    const Phrase verse[4] = {
        {{0, 2, 76},
         {2, 1, 74},
         {3, 1, 72},
         {4, 4, 69},
         {8, 1, 72},
         {9, 1, 74},
         {10, 2, 76},
         {12, 2, 72},
         {14, 2, 69}},
        {{0, 3, 79}, {3, 1, 76}, {4, 2, 74}, {6, 2, 72}, {8, 2, 74}, {10, 2, 76}, {12, 4, 74}},
        {{0, 2, 76}, {2, 1, 79}, {3, 1, 81}, {4, 4, 76}, {8, 1, 74}, {9, 1, 72}, {10, 2, 74}, {12, 4, 69}},
        {{0, 2, 72}, {2, 2, 74}, {4, 3, 76}, {7, 1, 74}, {8, 4, 72}, {12, 4, 71}},
    };
    for (int i = 0; i < 4; ++i) play(track, kVerseBar + 2 * i, verse[i], 100, true);
    // A falling bend at the end of the verse.
    uint64_t fall = bar(kChorusBar) - kEighth;
    for (int i = 0; i <= 6; ++i) midi_.bend(track, fall + static_cast<uint64_t>(i) * 30, kLead, -i * 1300);
    midi_.bend(track, bar(kChorusBar), kLead, 0);

    // The chorus changes to the saw lead and glides between its notes.
    midi_.program(track, bar(kChorusBar), kLead, kSawLead);
    midi_.control(track, bar(kChorusBar), kLead, kGlideTime, 20);
    midi_.control(track, bar(kChorusBar), kLead, kGlideOn, 127);
    const Phrase chorus[4] = {
        {{0, 4, 81}, {4, 2, 79}, {6, 2, 76}, {8, 6, 77}, {14, 2, 76}},
        {{0, 4, 79}, {4, 2, 76}, {6, 2, 72}, {8, 6, 74}, {14, 2, 71}},
        {{0, 4, 81}, {4, 2, 83}, {6, 2, 84}, {8, 4, 81}, {12, 2, 77}, {14, 2, 76}},
        {{0, 2, 79}, {2, 2, 77}, {4, 4, 76}, {8, 8, 74}},
    };
    for (int i = 0; i < 4; ++i) play(track, kChorusBar + 2 * i, chorus[i], 104, false);
    midi_.control(track, bar(kOutroBar), kLead, kGlideOn, 0);
  }

  // Mallets over the brass, then a bell on the last chord.
  void bellsPart(int track) {
    const int arpeggio[] = {0, 1, 2, 1};
    for (int b = kChorusBar + 4; b < kOutroBar; ++b) {
      const Chord& c = kProgression[b % 4];
      for (int i = 0; i < 8; ++i) {
        int key = c.notes[arpeggio[i % 4]] + 12 + (i >= 4 ? 12 : 0);
        midi_.note(track, bar(b) + static_cast<uint64_t>(i) * kEighth, kBells, chip(key), i % 2 ? 70 : 90,
                   kSixteenth);
      }
    }
    midi_.program(track, bar(kOutroBar), kBells, kTubularBell);
    midi_.note(track, bar(kOutroBar), kBells, chip(81), 100, kBar);
    midi_.note(track, bar(kEndBar - 1), kBells, chip(76), 84, kBar);
  }

  void drumKit(int track) {
    const int kick[] = {0, 8, 10};
    const int snare[] = {4, 12};
    for (int b = kVerseBar; b < kOutroBar; ++b) {
      uint64_t at = bar(b);
      for (int s : kick) midi_.note(track, at + s * kSixteenth, kKickCh, 36, s == 0 ? 120 : 100, kSixteenth);
      for (int s : snare) midi_.note(track, at + s * kSixteenth, kSnareCh, 43, 108, kSixteenth);
      bool openBar = b % 2 == 1;
      for (int s = 0; s < 16; s += 2) {
        if (openBar && s == 14) {
          midi_.note(track, at + s * kSixteenth, kOpenHatCh, 60, 90, kEighth);
        } else {
          midi_.note(track, at + s * kSixteenth, kHatCh, 60, s % 4 == 0 ? 100 : 72, kSixteenth / 2);
        }
      }
      if (b == kChorusBar - 1) {
        // A fill into the chorus.
        for (int s = 13; s < 16; ++s)
          midi_.note(track, at + s * kSixteenth, kSnareCh, 43, 80 + s * 2, kSixteenth / 2);
      }
    }
    midi_.note(track, bar(kOutroBar), kKickCh, 36, 120, kSixteenth);
    midi_.note(track, bar(kOutroBar), kOpenHatCh, 60, 96, kBar);
  }

  MidiWriter midi_;
  int conductor_;
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelk-demo-song OUT.mid\n");
    return 2;
  }
  DemoSong song;
  song.write();
  std::string error;
  if (!song.save(argv[1], error)) {
    std::fprintf(stderr, "zelk-demo-song: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
