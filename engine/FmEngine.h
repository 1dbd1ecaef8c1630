#pragma once
#include <array>
#include <cstdint>

#include "engine/FmLfo.h"
#include "engine/FmOperator.h"
#include "engine/FmRandom.h"
#include "engine/FmTables.h"
#include "engine/LevelDetector.h"
#include "engine/OutputFilter.h"
#include "engine/RegisterQueue.h"

// The OPM emulator. Renders 32-bit float stereo at outputRate from the register writes queued in
// `queue`, each executed at the first frame at or after its stamp. Eight channels of four operators
// (M1, C1, M2, C2), each channel with its own LFO and noise generator, per-channel volume, pan and
// expression, sixteen side-chain level detectors and an output stage (filter, shift, clip). Rates,
// tables and the random-number generator belong to this instance: two engines at different rates render
// exactly as each would alone.
//
// Threads: everything here runs on the audio thread, except rebuildTables/applyRates, which the
// owner calls only while no block renders.
class FmEngine {
 public:
  static constexpr int32_t kDefaultOutputRate = 44100;
  static constexpr int32_t kDefaultChipRate = 111875;  // 3,580,000 Hz / 32
  // The output rates the engine computes correctly, in hertz. Above the top (twice the highest rate
  // hosts offer) phase and LFO increments lose their precision, and from 2^30 Hz the envelope clock's
  // 2 x outputRate overflows.
  static constexpr int32_t kLowestOutputRate = 1;
  static constexpr int32_t kHighestOutputRate = 768000;
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kOperators = 32;
  static constexpr int32_t kDetectors = 16;

  FmEngine();

  // Rate-change protocol: 0 while tables are rebuilt or before construction finished.
  int32_t readyFlag = 0;
  int32_t outputRate = kDefaultOutputRate;  // host sample rate, whole hertz
  int32_t chipRate = kDefaultChipRate;      // chip clock / 32, hertz

  // Driver-facing side-chain and output state, written between blocks.
  std::array<int32_t, kChannels> bus{};             // detector bus (MIDI channel 0..15) per channel
  std::array<uint32_t, kDetectors> detectorMask{};  // buses each detector listens to; 0 = off
  std::array<float, kDetectors> detectorGain{};     // each detector's gain this frame; -1.0 when off
  std::array<LevelDetector, kDetectors> detectors{};
  bool mute = false;  // keep running, output silence

  // Fills the tables for outputRate and chipRate.
  void rebuildTables();
  // Re-derives the rate-dependent state after rebuildTables and starts the envelope clock over (its
  // accumulator counts in units of the old rate); sound parameters, queue, envelopes and phases stay.
  void applyRates();
  // The rate-change protocol: takes the rates, then, for an engine that is ready, clears readyFlag while
  // the tables are rebuilt and the rates applied (rebuildTables, applyRates) and restores it. An engine
  // not yet ready builds its tables when it is made ready.
  void changeRates(int32_t newOutputRate, int32_t newChipRate);
  // Everything to its start state except outputShift, filterEnabled, mute, the detectors' parameters
  // and the rate accumulator.
  void reset();
  // Empties the queue, clears the filter history and re-initialises all 32 operators.
  void resetVoices();
  // Routes channel ch's operators for algorithm con (0..7).
  void setConnection(int32_t ch, int32_t con);
  // Executes the queued writes due at frame offset f of the current block.
  void executeQueued(int32_t f);
  // Queues a write with its stamp. No write is ever lost: with the queue full, the oldest pending
  // write takes effect at once (its timing collapses) to make room. Answers false when that happened.
  bool queueWrite(uint8_t reg, uint8_t value, int32_t stamp);
  // Renders `frames` frames into left/right, replacing their contents; frames <= 0 renders nothing.
  void render(float* left, float* right, int32_t frames);

  // A clipped output value (-32,767..32,767) as float: the float quotient, which for every such value
  // equals the double quotient rounded to float.
  static constexpr int32_t kFullScale = 32767;
  static float outputSample(int32_t clipped) {
    return static_cast<float>(clipped) / static_cast<float>(kFullScale);
  }

  RegisterQueue& queue() { return queue_; }
  const RegisterQueue& queue() const { return queue_; }
  // The generator shared by this engine's noise and by the driver's software LFOs.
  FmRandom& random() { return random_; }

  // Read-only views for tools and tests.
  const FmTables& tables() const { return tables_; }
  const FmOperator& op(int32_t index) const { return operators_[index]; }
  const FmLfo& lfo(int32_t ch) const { return lfos_[ch]; }
  int32_t currentChannel() const { return currentChannel_; }
  int32_t connection(int32_t ch) const { return connection_[ch]; }
  int32_t volume(int32_t ch) const { return volume_[ch]; }
  int32_t pan(int32_t ch) const { return pan_[ch]; }
  int32_t expression(int32_t ch) const { return expression_[ch]; }
  int32_t gainLeft(int32_t ch) const { return gainLeft_[ch]; }
  int32_t gainRight(int32_t ch) const { return gainRight_[ch]; }
  int32_t outputShift() const { return outputShift_; }
  bool filterEnabled() const { return filterEnabled_; }
  uint32_t envelopeCounter() const { return envelopeCounter_; }

 private:
  // A block is rendered in passes of at most kPass frames: channel by channel into channelOut_, then
  // mixed frame by frame.
  static constexpr int32_t kPass = 64;             // the frames of a pass fit one 64-bit mask
  static constexpr int32_t kPassRoom = kPass + 3;  // a pass and the three frames four-lane loops may pass
  static constexpr int32_t kCounterGroups = 13;    // counter masks 2^k - 1 for k = 0..12

  void decode(uint8_t reg, uint8_t value);
  void decodeOperator(uint8_t reg, uint8_t value);
  void decodeChannel(uint8_t reg, uint8_t value);
  void keyOnOff(uint8_t value);
  void fastRelease(int32_t ch);
  void updateGains(int32_t ch);
  void clearFilter();
  uint32_t activeChannels() const;
  bool detectorsActive() const;
  void synthesize(float* left, float* right, int32_t begin, int32_t end);
  bool filterQuiet() const;
  void scheduleEnvelope(int32_t frames);
  // The channels that draw from the shared generator (noise C2 of an active channel, a running noise
  // LFO) when there are two or more of them, else none.
  uint32_t sharedRandomUsers(uint32_t active) const;
  // The channels whose LFO runs with the noise waveform.
  uint32_t noiseLfos() const;
  // Steps the LFOs of `channels` by `frames`: those in `shared` frame by frame in channel order, the rest
  // in bulk.
  void advanceLfos(uint32_t channels, uint32_t shared, int32_t frames);
  void runPass(float* left, float* right, int32_t frames, uint32_t active, bool detecting);
  // A channel's state while its frames of a pass render: the sounding operators (bit k for operator k),
  // the envelope-counter groups they wait for, the LFO outputs, and whether the envelope ticks of the
  // next frame are done.
  struct ChannelRun {
    uint32_t on = 0;
    uint32_t groups = 0;
    int32_t pm = 0;
    int32_t am = 0;
    bool envelopeDone = false;
  };
  // A noise C2's samples of one pass with their signs left open (kDeferNoise): per frame its magnitude,
  // and bit i set where the sign is drawn anew at frame i. Meanwhile the channel's output holds the
  // sum of its other carriers, not yet scaled.
  struct NoiseTrack {
    std::array<int32_t, kPass> magnitude;
    uint64_t draws;
  };
  template <int32_t kAlgorithm, bool kDeferNoise>
  void channelPass(int32_t ch, int32_t begin, int32_t end);
  template <int32_t kAlgorithm, bool kAllOn, bool kDeferNoise>
  int32_t channelFrames(FmOperator* ops, int32_t* out, int32_t i, int32_t stop, ChannelRun& run,
                        NoiseTrack& track);
  // channelFrames for a channel whose C2 is not in noise mode, operator by operator, each operator's
  // frames in stretches between its own envelope steps; the operators' samples only meet in their phase
  // inputs and the carriers' sum.
  template <int32_t kAlgorithm>
  void columnFrames(FmOperator* ops, int32_t* out, int32_t begin, int32_t stop);
  // One operator's samples of frames begin..stop - 1 into column, with its envelope steps at those
  // frames; for M1 (feedsBack) with its feedback as input, else from `input` (null: none).
  template <FmOperator::Input kInput>
  void operatorColumn(FmOperator& o, bool feedsBack, const int32_t* input, int32_t* column, int32_t begin,
                      int32_t stop);
  static void surveyChannel(const FmOperator* ops, ChannelRun& run);
  [[gnu::noinline]] void stepChannelEnvelopes(FmOperator* ops, int32_t i, ChannelRun& run);
  template <int32_t kAlgorithm, bool kAllOn, bool kDeferNoise>
  [[gnu::always_inline]] inline int32_t channelSample(FmOperator* ops, uint32_t on, NoiseTrack& track,
                                                      int32_t i);
  // Draws the deferred noise signs of `channels` frame by frame in channel order, as rendering them in
  // turn would, and completes their outputs.
  void resolveNoise(uint32_t channels, int32_t frames);
  void modulateChannel(FmOperator* ops, const ChannelRun& run) const;
  void mixPass(float* left, float* right, int32_t frames, uint32_t active, bool detecting);
  void runDetectors(const int32_t* channelOut);

  FmTables tables_;
  FmRandom random_;
  RegisterQueue queue_;
  std::array<FmOperator, kOperators> operators_{};
  std::array<FmLfo, kChannels> lfos_{};
  std::array<int32_t, kChannels> connection_{};
  std::array<int32_t, kChannels> volume_{};
  std::array<int32_t, kChannels> pan_{};
  std::array<int32_t, kChannels> expression_{};
  std::array<int32_t, kChannels> gainLeft_{};
  std::array<int32_t, kChannels> gainRight_{};
  std::array<int32_t, kChannels> detectorScale_{};  // (volume x expression)^2 / 16,129
  int32_t currentChannel_ = 0;
  int32_t outputShift_ = 5;
  bool filterEnabled_ = true;
  OutputFilter filterLeft_;
  OutputFilter filterRight_;
  // Envelope clock: chipRate / 6 ticks per second, paced against the output rate.
  int32_t rateAccumulator_ = 0;
  int32_t envelopeDivider_ = 3;
  uint32_t envelopeCounter_ = 0;
  // The current pass: each channel's output, and per frame the envelope ticks before it and the counter
  // after them (both kept only for frames with ticks).
  std::array<std::array<int32_t, kPassRoom>, kChannels> channelOut_{};
  std::array<int32_t, kPass> envelopeTicks_{};
  std::array<uint32_t, kPass> envelopeGroups_{};  // bit k: a phase with counter mask 2^k - 1 may advance
  std::array<uint32_t, kPass> envelopeCount_{};
  std::array<uint64_t, kCounterGroups> groupFrames_{};  // per counter group, bit i: frame i reaches it
  std::array<NoiseTrack, kChannels> noiseTracks_{};
};
