// The start-up cost of the package: reading the ten embedded network specifications.

#include <benchmark/benchmark.h>

#include <chrono>

#include "params/chainspec.h"
#include "params/chainspec_files.h"
#include "params/init.h"

namespace {

// The whole init(), once, as the program pays it at start (cold caches included).
void BM_InitOnce(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ostrim::params::init();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_InitOnce)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Reading all ten specifications, warm.
void BM_ReadAllChainSpecs(benchmark::State& state) {
  const auto files = ostrim::params::chainspecFiles();
  for (auto _ : state) {
    for (const auto& f : files) {
      auto cfg = ostrim::params::readChainSpecFrom(files, f.name);
      benchmark::DoNotOptimize(cfg);
    }
  }
}
BENCHMARK(BM_ReadAllChainSpecs)->Unit(benchmark::kMicrosecond);

// The largest one alone (bor-mainnet, with its block allocations).
void BM_ReadBorMainnet(benchmark::State& state) {
  const auto files = ostrim::params::chainspecFiles();
  for (auto _ : state) {
    auto cfg = ostrim::params::readChainSpecFrom(files, "chainspecs/bor-mainnet.json");
    benchmark::DoNotOptimize(cfg);
  }
}
BENCHMARK(BM_ReadBorMainnet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
