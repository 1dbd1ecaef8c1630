#pragma once
#include <cstdint>

struct MidiChannelState;
struct OpmChannelState;
struct Tone;

// Pitch and level of one OPM channel as pure functions of the channel records: what the driver writes
// to key code, key fraction, total level and key connection, without writing anything.
class PitchLevel {
 public:
  // Key code and key fraction registers of a pitch.
  struct KeyCode {
    int32_t code;
    int32_t fraction;
  };

  // Pitch of channel ch in 1/65536 semitone (the integer part a MIDI key) from its key, bend,
  // portamento, software LFOs and envelopes, corrected for the clock selection; false when the channel
  // was never keyed.
  static bool pitch(const OpmChannelState& c, const MidiChannelState& mc, int32_t ch, int32_t clockSelect,
                    int64_t* out);
  // The registers for a pitch in 1/65536 semitone, held to the lowest and highest key codes.
  static KeyCode keyCode(int64_t pitch);
  // Attenuation in total-level steps to add to operator i (storage order) of channel ch playing a tone
  // of connection con; foldsGains: volume and expression go into the carriers' levels.
  static int32_t level(const OpmChannelState& c, const MidiChannelState& mc, int32_t con, int32_t ch,
                       int32_t i, bool foldsGains);
  // Total-level register value: the tone's TL with the MIDI channel's offset, plus the level.
  static int32_t totalLevel(int32_t baseTL, int32_t tlAmount, int32_t level);
  // Key-connection register value: output enables from the pan, the tone's feedback and connection.
  static int32_t connection(int32_t feedback, int32_t con, int32_t pan);
  // One tick of portamento: glide moves toward 0 by glideStep, snapping when close.
  static void stepGlide(OpmChannelState& c);
};
