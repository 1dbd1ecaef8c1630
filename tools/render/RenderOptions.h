#pragma once
// What zelk-render was asked to do, as parsed from its command line.
#include <cstdint>
#include <string>

#include "tools/render/AudioFileWriter.h"

struct RenderOptions {
  static constexpr double kLongestTail = 600.0;    // seconds
  static constexpr double kLongestSong = 86400.0;  // seconds; the most --max-seconds accepts
  static constexpr double kDefaultLongestSong = 7200.0;

  std::string song;             // MIDI file to play; empty for a bank conversion only
  std::string output;           // WAV file to write
  std::string s98;              // register log to write; empty for none
  std::string vgm;              // VGM register log to write (.vgz: gzip-compressed); empty for none
  std::string rip;              // register log whose tones go into the bank; empty for none
  std::string bank;             // .opm or .fxb loaded into the instance; empty for the default bank
  std::string saveBank;         // .opm or .fxb the instance's bank is written to; empty for none
  std::string pluginDirectory;  // where the instance looks for its default bank
  int32_t program = -1;         // host program selected before playing; -1 keeps the instance's
  int32_t rate = 44100;
  int32_t block = 512;
  AudioFileWriter::Sample sample = AudioFileWriter::Sample::kFloat32;
  double tailSeconds = 10.0;
  double maxSeconds = kDefaultLongestSong;  // a longer song is refused before anything renders
  bool quiet = false;
};
