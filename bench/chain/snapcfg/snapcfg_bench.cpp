// What start-up pays in this package against what the first uses of the web-seed tables and the
// preverified lists pay.

#include <benchmark/benchmark.h>

#include "chain/snapcfg/embedded.h"
#include "chain/snapcfg/snapcfg.h"

namespace snapcfg = ostrim::chain::snapcfg;

// init() in a process that has not called it yet: only the first iteration does any work.
static void BM_ColdInit(benchmark::State& state) {
  for (auto _ : state) snapcfg::init();
}
BENCHMARK(BM_ColdInit)->Iterations(1)->Unit(benchmark::kMicrosecond);

// The first use of NetworkWebseeds(): reading the eight web-seed tables.
static void BM_WebseedTables(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view doc : snapcfg::embedded::webseedDocs) {
      benchmark::DoNotOptimize(snapcfg::webseedsParse(doc));
    }
  }
}
BENCHMARK(BM_WebseedTables)->Unit(benchmark::kMicrosecond);

// Reading all eight preverified lists, as an eager start-up would.
static void BM_AllPreverifiedLists(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view doc : snapcfg::embedded::preverifiedDocs) {
      benchmark::DoNotOptimize(snapcfg::fromToml(doc));
    }
  }
}
BENCHMARK(BM_AllPreverifiedLists)->Unit(benchmark::kMicrosecond);

// The first use of the largest list.
static void BM_BorMainnetList(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(snapcfg::fromToml(snapcfg::embedded::preverifiedDocs[5]));
}
BENCHMARK(BM_BorMainnetList)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
