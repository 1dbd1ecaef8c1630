/*
 * Checks the functions that turn a channel's note, velocity and MIDI settings into OPM values.
 * pitch and then keyCode give the key code and fraction, level and totalLevel give operator
 * attenuation, and connection builds the pan, feedback and connection byte. Each case builds a
 * fresh Voice and changes a single setting.
 */
#include "driver/PitchLevel.h"

#include <gtest/gtest.h>

#include <memory>

#include "driver/MidiChannelState.h"
#include "driver/OpmChannelState.h"
#include "driver/Tone.h"

namespace {

// A channel holding `key` with every modulation off, on a MIDI channel at its reset values.
struct Voice {
  explicit Voice(int32_t key, int32_t velocity = 127) {
    mc->reset();
    for (SoftLfoSetting& s : mc->softLfoSetting) s.destination = 0;
    c->note = c->pitchNote = key;
    c->velocity = velocity;
  }
  std::unique_ptr<OpmChannelState> c = std::make_unique<OpmChannelState>();
  std::unique_ptr<MidiChannelState> mc = std::make_unique<MidiChannelState>();
};

TEST(PitchLevel, KeyCodeFromKeyBendAndClock) {
  struct Case {
    const char* what;
    int32_t key, bend, clockSelect;
    int32_t code, fraction;
  };
  // Keys 0 and 127 show the code held at its ends: 0x00, and 0x7E with fraction 0xFC. A full bend
  // up from key 60 reaches 0x50 with the same fraction 0xFC, so it stays just below key 62.
  const Case cases[] = {
      {"key 69", 69, 0, 0, 0x5A, 0},
      {"key 61", 61, 0, 0, 0x50, 0},
      {"key 60", 60, 0, 0, 0x4E, 0},
      {"full bend up, range 2, just below key 62", 60, 8191, 0, 0x50, 0xFC},
      {"4 MHz clock lowers key 61", 61, 0, 1, 0x4D, 0x14},
      {"key 0 holds the lowest key code", 0, 0, 0, 0x00, 0},
      {"key 127 holds the highest key code", 127, 0, 0, 0x7E, 0xFC},
  };
  for (const Case& k : cases) {
    Voice v(k.key);
    v.mc->bend = k.bend;
    int64_t p = 0;
    ASSERT_TRUE(PitchLevel::pitch(*v.c, *v.mc, 0, k.clockSelect, &p)) << k.what;
    const PitchLevel::KeyCode code = PitchLevel::keyCode(p);
    EXPECT_EQ(code.code, k.code) << k.what;
    EXPECT_EQ(code.fraction, k.fraction) << k.what;
  }
}

TEST(PitchLevel, AReleasedChannelKeepsItsPitchAndANeverKeyedOneHasNone) {
  Voice released(57);
  // Only note is cleared, so pitchNote still holds 57 and pitch still succeeds. The second Voice
  // sets both to kNoKey and gets no pitch.
  released.c->note = OpmChannelState::kNoKey;
  int64_t p = 0;
  ASSERT_TRUE(PitchLevel::pitch(*released.c, *released.mc, 0, 0, &p));
  EXPECT_EQ(PitchLevel::keyCode(p).code, 0x4A);
  Voice never(OpmChannelState::kNoKey);
  EXPECT_FALSE(PitchLevel::pitch(*never.c, *never.mc, 0, 0, &p));
}

TEST(PitchLevel, LevelFromVelocityVolumeAndFolding) {
  // Connection 0: C2 alone is a carrier.
  struct Case {
    const char* what;
    int32_t velocity, sense, volume, i;
    bool folds;
    int32_t level;
  };
  // A sense of -1 picks the default curve, under which a modulator's level ignores velocity.
  // Volume counts only when folds is true, and then only for carriers: volume 0 gives 127 on C2
  // but 0 on M1.
  const Case cases[] = {
      {"full velocity, default carrier curve", 127, -1, 127, kStoreC2, false, 0},
      {"velocity 64, full sensitivity: 15.8", 64, 127, 127, kStoreM1, false, 16},
      {"a modulator's default curve ignores velocity", 64, -1, 127, kStoreM2, false, 0},
      {"volume reaches no level while the engine applies it", 127, -1, 0, kStoreC2, false, 0},
      {"volume 0 folded silences a carrier", 127, -1, 0, kStoreC2, true, 127},
      {"volume 0 folded leaves a modulator", 127, -1, 0, kStoreM1, true, 0},
      {"half volume folded: 16 steps", 127, -1, 64, kStoreC2, true, 16},
  };
  for (const Case& k : cases) {
    Voice v(60, k.velocity);
    v.mc->velocitySense[k.i] = k.sense;
    v.mc->volume = k.volume;
    EXPECT_EQ(PitchLevel::level(*v.c, *v.mc, 0, 0, k.i, k.folds), k.level) << k.what;
  }
  // Each partial sum is held on its own. Here 10 + -64 = -54 becomes 0 before 16 is added, giving
  // 16 rather than 0, and 100 + 20 + 16 = 136 is held to 127.
  EXPECT_EQ(PitchLevel::totalLevel(100, 20, 16), 127);  // each sum held to 0..127
  EXPECT_EQ(PitchLevel::totalLevel(10, -64, 16), 16);
}

TEST(PitchLevel, ConnectionCarriesPanFeedbackAndConnection) {
  // Pan 31 and below gives 0x40, 32 to 96 gives 0xC0, and 97 and above gives 0x80. Feedback is
  // shifted left by three and the connection fills the low bits.
  EXPECT_EQ(PitchLevel::connection(5, 4, 31), 0x40 | (5 << 3) | 4);
  EXPECT_EQ(PitchLevel::connection(5, 4, 32), 0xC0 | (5 << 3) | 4);
  EXPECT_EQ(PitchLevel::connection(5, 4, 96), 0xC0 | (5 << 3) | 4);
  EXPECT_EQ(PitchLevel::connection(5, 4, 97), 0x80 | (5 << 3) | 4);
}

}  // namespace
