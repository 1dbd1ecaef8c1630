// FmEngine::render under the full load (algorithms 7 and 0), idle, and with one channel sounding.
// The counter "realtime" is seconds of 44,100 Hz audio rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/FullLoadWorkload.h"
#include "engine/FmEngine.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 256;

std::unique_ptr<FmEngine> makeEngine() {
  auto e = std::make_unique<FmEngine>();
  e->outputRate = kRate;
  e->rebuildTables();
  e->reset();
  e->readyFlag = 2;
  return e;
}

void renderLoop(benchmark::State& state, FmEngine& engine) {
  std::vector<float> left(kBlock), right(kBlock);
  // Past the attacks into the steady state.
  for (int32_t i = 0; i < kRate / kBlock; ++i) engine.render(left.data(), right.data(), kBlock);
  int64_t frames = 0;
  for (auto _ : state) {
    engine.render(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    frames += kBlock;
  }
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(frames);
}

void FullLoad(benchmark::State& state) {
  auto engine = makeEngine();
  fullLoadWorkload(static_cast<int32_t>(state.range(0)), [&](int32_t reg, int32_t value) {
    engine->queue().append(static_cast<uint8_t>(reg), static_cast<uint8_t>(value), 0);
  });
  renderLoop(state, *engine);
}
BENCHMARK(FullLoad)->Arg(7)->Arg(0);

void Idle(benchmark::State& state) {
  auto engine = makeEngine();
  renderLoop(state, *engine);
}
BENCHMARK(Idle);

// Channel 3 of the full load (algorithm 7) alone.
void OneChannel(benchmark::State& state) {
  auto engine = makeEngine();
  int32_t selected = 0;
  fullLoadWorkload(7, [&](int32_t reg, int32_t value) {
    // Registers below 0x20 act on the selected channel, the key-on register names its own, the rest
    // carry the channel in their low three bits.
    if (reg == 0x00) selected = value;
    const int32_t channel = reg == 0x08 ? value & 7 : reg >= 0x20 ? reg & 7 : selected;
    if (channel == 3) {
      engine->queue().append(static_cast<uint8_t>(reg), static_cast<uint8_t>(value), 0);
    }
  });
  renderLoop(state, *engine);
}
BENCHMARK(OneChannel);

}  // namespace

BENCHMARK_MAIN();
