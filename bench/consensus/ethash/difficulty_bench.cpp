// The engines' start-up cost and the cost of one difficulty calculation.

#include <benchmark/benchmark.h>

#include <chrono>

#include "consensus/aura/aura.h"
#include "consensus/clique/clique.h"
#include "consensus/ethash/consensus.h"
#include "consensus/ethash/difficulty.h"
#include "consensus/merge/merge.h"
#include "types/constants.h"

namespace {

// The four engines' init(), once, as the program pays it at start.
void BM_InitOnce(benchmark::State& state) {
  for (auto _ : state) {
    // Only the span between the two clock reads is reported: UseManualTime() makes the library
    // take the value given to SetIterationTime(), in seconds, instead of its own timer.
    const auto start = std::chrono::steady_clock::now();
    ostrim::consensus::clique::init();
    ostrim::consensus::ethash::init();
    ostrim::consensus::aura::init();
    ostrim::consensus::merge::init();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_InitOnce)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DifficultyGrayGlacier(benchmark::State& state) {
  using namespace ostrim;
  // Hexadecimal without a prefix, about 5.3e16. The result is dereferenced unchecked, so the
  // literal must stay parseable.
  const math::BigInt parent = *math::BigInt::FromString("bc4d236de9b8e3", 16);
  const common::Hash& uncles = types::EmptyUncleListHash();
  std::uint64_t t = 0;
  for (auto _ : state) {
    // The block time runs from 0 to 31 seconds after the parent's and then wraps (t = 32 gives 0
    // again), so the calls cover a spread of intervals instead of repeating one input.
    benchmark::DoNotOptimize(consensus::ethash::DifficultyGrayGlacier(
        1650000000 + (t++ & 31), 1650000000, parent, 15000000, uncles));
  }
}
BENCHMARK(BM_DifficultyGrayGlacier);

}  // namespace

BENCHMARK_MAIN();
