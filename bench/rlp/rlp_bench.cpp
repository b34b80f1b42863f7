// Encode and decode speed of a header-sized record, a 1 MiB byte string and a 1 MiB list of byte
// strings, with heap allocations per operation.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "common/address.h"
#include "common/hash.h"
#include "common/math/bigint.h"
#include "rlp/rlp.h"

namespace {

// Measures RLP encoding and decoding on three shapes of input, reporting throughput and heap
// allocations per operation. The replaced global operator new bumps one process-wide counter, and
// measure() reads it on both sides of each operation it runs. Each benchmark builds its input
// before calling measure(), so that work is neither timed nor counted. The encoding benchmarks run
// over one unchanging value, while the decoding ones fill a new object every time.
std::atomic<std::uint64_t> gAllocs{0};

}  // namespace

// GCC cannot see that this operator new is malloc underneath.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  // The default operator new[] forwards here, so array allocations count too. Relaxed order is
  // enough because the counter guards no other memory.
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhaustion here, so a request for zero bytes
  // asks for one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace benchrec {

namespace rlp = ostrim::rlp;
using ostrim::common::Address;
using ostrim::common::Hash;
using ostrim::math::BigInt;

struct Header {
  Hash ParentHash;
  Hash UncleHash;
  Address Coinbase;
  Hash Root;
  Hash TxHash;
  Hash ReceiptHash;
  std::array<std::uint8_t, 256> Bloom{};
  BigInt Difficulty;
  BigInt Number;
  std::uint64_t GasLimit = 0;
  std::uint64_t GasUsed = 0;
  std::uint64_t Time = 0;
  std::vector<std::uint8_t> Extra;
  Hash MixDigest;
  std::array<std::uint8_t, 8> Nonce{};
  std::unique_ptr<BigInt> BaseFee;
  std::optional<Hash> WithdrawalsHash;
  static constexpr auto rlpTags() {
    return std::array{rlp::FieldTag{"BaseFee", "optional"},
                      rlp::FieldTag{"WithdrawalsHash", "optional"}};
  }
};
// Boost.Describe sees just the members listed here, so a field added to the struct must be added
// to this list as well.
BOOST_DESCRIBE_STRUCT(Header, (),
                      (ParentHash, UncleHash, Coinbase, Root, TxHash, ReceiptHash, Bloom,
                       Difficulty, Number, GasLimit, GasUsed, Time, Extra, MixDigest, Nonce,
                       BaseFee, WithdrawalsHash))

Header sampleHeader() {
  Header h;
  auto fill = [](auto& v, std::uint8_t seed) {
    // The cast wraps modulo 256: seed 1 gives 1, 8, 15 and, at index 37, 260 becomes 4.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  };
  fill(h.ParentHash, 1);
  fill(h.UncleHash, 2);
  fill(h.Coinbase, 3);
  fill(h.Root, 4);
  fill(h.TxHash, 5);
  fill(h.ReceiptHash, 6);
  fill(h.Bloom, 7);
  h.Difficulty = BigInt::FromUint64(17'179'869'184);
  h.Number = BigInt::FromUint64(19'000'000);
  h.GasLimit = 30'000'000;
  h.GasUsed = 12'345'678;
  h.Time = 1'700'000'000;
  h.Extra.assign(32, 0xAB);
  fill(h.MixDigest, 8);
  fill(h.Nonce, 9);
  // Both optional fields get a value, so the sample is a header with its optional tail present.
  h.BaseFee = std::make_unique<BigInt>(BigInt::FromUint64(7'000'000'000));
  Hash w;
  fill(w, 10);
  h.WithdrawalsHash = w;
  return h;
}

}  // namespace benchrec

namespace {

namespace rlp = ostrim::rlp;

template <class F>
void measure(benchmark::State& state, std::size_t bytes, F&& op) {
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t before = gAllocs.load(std::memory_order_relaxed);
    op();
    // Taking the difference around op() alone keeps allocations made between iterations out of the
    // total.
    allocs += gAllocs.load(std::memory_order_relaxed) - before;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // Already divided by the iterations, so a plain counter is used: 3000 allocations over 1000
  // iterations show as 3.
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}

void BM_EncodeHeader(benchmark::State& state) {
  const auto h = benchrec::sampleHeader();
  // An untimed first encoding supplies the output size on which the byte rate is based.
  const std::size_t n = rlp::EncodeToBytes(h)->size();
  measure(state, n, [&] { benchmark::DoNotOptimize(rlp::EncodeToBytes(h)); });
}
BENCHMARK(BM_EncodeHeader);

void BM_DecodeHeader(benchmark::State& state) {
  const auto enc = rlp::EncodeToBytes(benchrec::sampleHeader()).value();
  measure(state, enc.size(), [&] {
    // Made inside the operation, so no buffer is reused between iterations; its construction and
    // destruction are timed too.
    benchrec::Header h;
    if (rlp::DecodeBytes(enc, h)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(h);
  });
}
BENCHMARK(BM_DecodeHeader);

void BM_EncodeString1MiB(benchmark::State& state) {
  const std::vector<std::uint8_t> s(1 << 20, 0x5A);
  // The rate counts the payload alone, without the 4-byte RLP prefix; the decoding counterpart
  // counts all 1,048,580 encoded bytes.
  measure(state, s.size(), [&] { benchmark::DoNotOptimize(rlp::EncodeToBytes(s)); });
}
BENCHMARK(BM_EncodeString1MiB);

void BM_DecodeString1MiB(benchmark::State& state) {
  const auto enc = rlp::EncodeToBytes(std::vector<std::uint8_t>(1 << 20, 0x5A)).value();
  measure(state, enc.size(), [&] {
    std::vector<std::uint8_t> s;
    if (rlp::DecodeBytes(enc, s)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(s);
  });
}
BENCHMARK(BM_DecodeString1MiB);

std::vector<std::vector<std::uint8_t>> sampleList() {
  // 1024 strings of 1 KiB: 1 MiB of payload.
  return std::vector<std::vector<std::uint8_t>>(1024, std::vector<std::uint8_t>(1024, 0x33));
}

void BM_EncodeList1MiB(benchmark::State& state) {
  const auto list = sampleList();
  const std::size_t n = rlp::EncodeToBytes(list)->size();
  measure(state, n, [&] { benchmark::DoNotOptimize(rlp::EncodeToBytes(list)); });
}
BENCHMARK(BM_EncodeList1MiB);

void BM_DecodeList1MiB(benchmark::State& state) {
  // Each 1024-byte string takes a 3-byte prefix and the list a 4-byte one: 1024 * 1027 + 4 =
  // 1,051,652 bytes.
  const auto enc = rlp::EncodeToBytes(sampleList()).value();
  measure(state, enc.size(), [&] {
    std::vector<std::vector<std::uint8_t>> list;
    if (rlp::DecodeBytes(enc, list)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(list);
  });
}
BENCHMARK(BM_DecodeList1MiB);

}  // namespace

BENCHMARK_MAIN();
