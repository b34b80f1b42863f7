// Cost of one update per metric kind, alone and with 8 threads updating the same metric.

#include <benchmark/benchmark.h>

#include <random>

#include "metrics/metrics.h"

namespace {

using namespace ostrim::metrics;

// Every thread of a run shares the one metric registered under the name.
void BM_CounterInc(benchmark::State& state) {
  auto c = GetOrCreateCounter("bench_counter_inc");
  for (auto _ : state) c->Inc();
  state.SetItemsProcessed(state.iterations());
}

void BM_CounterAddFraction(benchmark::State& state) {
  auto c = GetOrCreateCounter("bench_counter_add");
  for (auto _ : state) c->Add(0.5);
  state.SetItemsProcessed(state.iterations());
}

void BM_GaugeAdd(benchmark::State& state) {
  auto g = GetOrCreateGauge("bench_gauge_add");
  for (auto _ : state) g->Add(1.5);
  state.SetItemsProcessed(state.iterations());
}

void BM_GaugeSet(benchmark::State& state) {
  auto g = GetOrCreateGauge("bench_gauge_set");
  double v = 0;
  for (auto _ : state) g->Set(v += 1);
  state.SetItemsProcessed(state.iterations());
}

// Observed values spread over the default buckets (and the summary's quantiles).
std::vector<double> sampleValues(int seed) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
  std::exponential_distribution<double> dist(2);
  std::vector<double> v(4096);
  for (double& x : v) x = dist(rng);
  return v;
}

void BM_HistogramObserve(benchmark::State& state) {
  auto h = GetOrCreateHistogram("bench_histogram");
  const std::vector<double> values = sampleValues(state.thread_index());
  std::size_t i = 0;
  for (auto _ : state) h->Observe(values[i++ & 4095]);
  state.SetItemsProcessed(state.iterations());
}

void BM_SummaryObserve(benchmark::State& state) {
  auto s = GetOrCreateSummary("bench_summary");
  const std::vector<double> values = sampleValues(state.thread_index());
  std::size_t i = 0;
  for (auto _ : state) s->Observe(values[i++ & 4095]);
  state.SetItemsProcessed(state.iterations());
}

#define CONTENDED(fn) BENCHMARK(fn)->Threads(1)->Threads(8)->UseRealTime()
CONTENDED(BM_CounterInc);
CONTENDED(BM_CounterAddFraction);
CONTENDED(BM_GaugeAdd);
CONTENDED(BM_GaugeSet);
CONTENDED(BM_HistogramObserve);
CONTENDED(BM_SummaryObserve);

}  // namespace

BENCHMARK_MAIN();
