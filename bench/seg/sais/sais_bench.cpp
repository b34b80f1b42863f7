// SA-IS next to libdivsufsort on the same 64 MiB inputs: a text of words joined by blanks, with
// word frequencies falling off as in natural text, and uniformly random bytes.

#include <benchmark/benchmark.h>
#include <divsufsort.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "seg/sais/sais.h"

namespace {

// Times suffix array and BWT construction by SA-IS against the libdivsufsort equivalents on
// identical buffers. Each input is built once, on first use, inside a function-local static, so
// generation falls outside the timed loops and the peers read the same memory. The benchmark
// argument travels through input() to pick the buffer and through setLabel() to name it. Output
// arrays are allocated before the loop, which leaves only the library call in the measurement.
constexpr std::size_t kSize = 64u << 20;

const std::vector<std::uint8_t>& wordText() {
  static const std::vector<std::uint8_t> text = [] {
    std::mt19937_64 rng(2024);
    std::vector<std::string> vocabulary(50000);
    std::geometric_distribution<int> lengthOf(0.25);
    for (auto& w : vocabulary) {
      // The geometric draw starts at 0 and is capped at 14, so a word has 1 to 15 letters; a draw
      // of 3 gives 4 letters, a draw of 40 gives 15.
      const int len = 1 + std::min(lengthOf(rng), 14);
      for (int i = 0; i < len; ++i) w.push_back(static_cast<char>('a' + rng() % 26));
    }
    // Zipf-like ranks: rank r is drawn with weight 1/(r+1).
    std::vector<double> weights(vocabulary.size());
    // Rank 0 weighs 1, rank 1 weighs 0.5 and rank 49999 weighs 0.00002; discrete_distribution
    // normalises them, so they need not sum to 1.
    for (std::size_t r = 0; r < weights.size(); ++r) weights[r] = 1.0 / static_cast<double>(r + 1);
    std::discrete_distribution<std::size_t> rank(weights.begin(), weights.end());
    std::vector<std::uint8_t> out;
    // The last word starts at size kSize - 1 at the latest and adds at most 15 letters and a
    // blank, ending at kSize + 15, so the spare 32 bytes rule out a reallocation.
    out.reserve(kSize + 32);
    while (out.size() < kSize) {
      const std::string& w = vocabulary[rank(rng)];
      out.insert(out.end(), w.begin(), w.end());
      out.push_back(' ');
    }
    // Cuts the overshoot, perhaps in the middle of a word, so that the length equals the kSize
    // that setLabel() uses for the byte rate.
    out.resize(kSize);
    return out;
  }();
  return text;
}

const std::vector<std::uint8_t>& randomBytes() {
  static const std::vector<std::uint8_t> text = [] {
    std::mt19937_64 rng(7);
    std::vector<std::uint8_t> out(kSize);
    // The cast keeps the low 8 bits of each 64-bit draw.
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
  }();
  return text;
}

const std::vector<std::uint8_t>& input(std::int64_t which) {
  return which == 0 ? wordText() : randomBytes();
}

void setLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "words" : "random");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kSize));
}

void BM_Sais(benchmark::State& state) {
  const auto& t = input(state.range(0));
  std::vector<std::int32_t> sa(t.size());
  for (auto _ : state) {
    const int rc = ostrim::seg::sais::suffix_array_bytes(t.data(), sa.data(),
                                                         static_cast<std::int32_t>(t.size()));
    if (rc != 0) state.SkipWithError("suffix_array_bytes failed");
    benchmark::DoNotOptimize(sa.data());
  }
  setLabel(state);
}

void BM_Divsufsort(benchmark::State& state) {
  const auto& t = input(state.range(0));
  std::vector<std::int32_t> sa(t.size());
  for (auto _ : state) {
    if (divsufsort(t.data(), sa.data(), static_cast<saidx_t>(t.size())) != 0) {
      state.SkipWithError("divsufsort failed");
    }
    benchmark::DoNotOptimize(sa.data());
  }
  setLabel(state);
}

void BM_SaisBwt(benchmark::State& state) {
  const auto& t = input(state.range(0));
  std::vector<std::uint8_t> u(t.size());
  std::vector<std::int32_t> a(t.size());
  for (auto _ : state) {
    const int rc = ostrim::seg::sais::bwt_bytes(t.data(), u.data(), a.data(),
                                                static_cast<std::int32_t>(t.size()));
    // Only a negative result counts as failure here, unlike the suffix array call, where any
    // nonzero result does.
    if (rc < 0) state.SkipWithError("bwt_bytes failed");
    benchmark::DoNotOptimize(u.data());
  }
  setLabel(state);
}

void BM_Divbwt(benchmark::State& state) {
  const auto& t = input(state.range(0));
  std::vector<std::uint8_t> u(t.size());
  // Working space for divbwt, one 32-bit entry per input byte; the transform itself goes to u.
  std::vector<std::int32_t> a(t.size());
  for (auto _ : state) {
    if (divbwt(t.data(), u.data(), a.data(), static_cast<saidx_t>(t.size())) < 0) {
      state.SkipWithError("divbwt failed");
    }
    benchmark::DoNotOptimize(u.data());
  }
  setLabel(state);
}

}  // namespace

// One pass each, SA-IS and its peer side by side on each input so that both see the same machine
// load; --benchmark_repetitions gives more samples.
BENCHMARK(BM_Sais)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Divsufsort)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sais)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Divsufsort)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaisBwt)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Divbwt)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
