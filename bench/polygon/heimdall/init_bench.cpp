// The start-up cost of the package: registering the twelve request metrics.

#include <benchmark/benchmark.h>

#include <chrono>

#include "metrics/metrics.h"
#include "polygon/heimdall/metrics.h"

namespace {

void BM_InitOnce(benchmark::State& state) {
  ostrim::metrics::init();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ostrim::polygon::heimdall::init();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_InitOnce)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
