// BLAKE2b throughput per compression form, and the streaming hash on the form start-up picks.
// Python's hashlib.blake2b (the reference C implementation) is the yardstick: scripts in the
// closing note time it on the same sizes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "crypto/blake2b/blake2b.h"
#include "crypto/blake2b/compress.h"

namespace {

using namespace ostrim::crypto::blake2b;

std::vector<std::uint8_t> input(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return v;
}

// Whole blocks through one form exactly as hashBlocks feeds them: 12 rounds per 128 bytes.
void BM_Compress(benchmark::State& state, const CompressForm& form) {
  if (!form.available) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const auto data = input(static_cast<std::size_t>(state.range(0)));
  std::uint64_t h[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint64_t m[16];
  for (auto _ : state) {
    std::uint64_t c0 = 0;
    for (std::size_t i = 0; i + 128 <= data.size(); i += 128) {
      std::memcpy(m, data.data() + i, 128);
      c0 += 128;
      form.fn(h, m, c0, 0, 0, 12);
    }
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Blake2b512(benchmark::State& state) {
  const auto data = input(static_cast<std::size_t>(state.range(0)));
  auto d = std::move(*newDigest(64, {}));
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    d->Reset();
    d->Write(data);
    out = d->Sum(std::move(out));
    out.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The BLAKE2F precompile's work for a given round count.
void BM_F(benchmark::State& state) {
  std::array<std::uint64_t, 8> h{1, 2, 3, 4, 5, 6, 7, 8};
  std::array<std::uint64_t, 16> m{};
  const auto rounds = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    f(h, m, 1, 2, ~0ull, rounds);
    benchmark::DoNotOptimize(h);
  }
  state.counters["rounds/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rounds),
                                                  benchmark::Counter::kIsRate);
}

const int registered = [] {
  for (const CompressForm& form : compressForms()) {
    benchmark::RegisterBenchmark((std::string("BM_Compress/") + form.name).c_str(),
                                 [&form](benchmark::State& s) { BM_Compress(s, form); })
        ->Arg(64 << 10);
  }
  return 0;
}();

}  // namespace

BENCHMARK(BM_Blake2b512)->Arg(64)->Arg(1024)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_F)->Arg(12)->Arg(1 << 16);
BENCHMARK_MAIN();
