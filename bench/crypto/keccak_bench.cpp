// Keccak-256 next to Nettle's SHA3-256: the same permutation and rate, so the sponge around it is
// what differs.

#include <benchmark/benchmark.h>
#include <nettle/sha3.h>

#include <array>
#include <vector>

#include "crypto/cryptopool/keccak.h"
#include "crypto/keccak.h"

namespace {

std::vector<std::uint8_t> input(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return v;
}

void BM_NettleSha3_256(benchmark::State& state) {
  const auto data = input(static_cast<std::size_t>(state.range(0)));
  std::array<std::uint8_t, 32> out;
  for (auto _ : state) {
    sha3_256_ctx ctx;
    sha3_256_init(&ctx);
    sha3_256_update(&ctx, data.size(), data.data());
    sha3_256_digest(&ctx, out.size(), out.data());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The sponge alone, on a state kept on the stack.
void BM_Keccak256Sponge(benchmark::State& state) {
  const auto data = input(static_cast<std::size_t>(state.range(0)));
  std::array<std::uint8_t, 32> out;
  for (auto _ : state) {
    out = ostrim::crypto::cryptopool::keccak256(data);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// What callers use: a hasher taken from the pool and given back.
void BM_Keccak256HashPooled(benchmark::State& state) {
  const auto data = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto h = ostrim::crypto::Keccak256Hash(data);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_NettleSha3_256)->Arg(32)->Arg(136)->Arg(4096);
BENCHMARK(BM_Keccak256Sponge)->Arg(32)->Arg(136)->Arg(4096);
BENCHMARK(BM_Keccak256HashPooled)->Arg(32)->Arg(136)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
