// The precompiles next to the libraries they wrap: modexp on the EIP-2565 worst-case shapes next
// to GMP's mpz_powm on the same numbers, and ecrecover next to libsecp256k1 called directly.

#include <benchmark/benchmark.h>
#include <gmp.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <array>
#include <random>
#include <vector>

#include "core/vm/contracts.h"
#include "crypto/keccak.h"
#include "secp256k1/context.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::mt19937_64& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

struct ModExpCase {
  Bytes base, exp, mod;
  Bytes input;  // header | base | exp | mod
};

// The shapes EIP-2565 prices: base and modulus of 32 to 1024 bytes with an exponent of 2 or
// 0x10001, or as long as the modulus.
ModExpCase modExpCase(std::size_t modLen, int expKind) {
  // The seed depends on the shape alone (64 bytes with kind 1 gives 64 * 31 + 1 = 1985), so the
  // precompile and the GMP run get the same numbers without sharing state.
  std::mt19937_64 rng(modLen * 31 + static_cast<std::size_t>(expKind));
  ModExpCase c;
  c.base = randomBytes(rng, modLen);
  c.mod = randomBytes(rng, modLen);
  // The top bit keeps the modulus at its full length; the low bit, set next, makes it odd, the
  // case in which GMP can use Montgomery reduction throughout.
  c.mod[0] |= 0x80;
  c.mod.back() |= 1;
  c.exp = expKind == 0 ? Bytes{2} : expKind == 1 ? Bytes{1, 0, 1} : randomBytes(rng, modLen);
  // A length as a 32-byte big-endian word. Only the low 8 bytes are written: 1024 is 0x400, so
  // w[30] = 4 and w[31] = 0.
  auto word = [](std::size_t v) {
    Bytes w(32);
    for (int i = 0; i < 8; ++i) w[31 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    return w;
  };
  // The three lengths come first, 96 bytes, then the values. With modLen 32 and the three-byte
  // exponent, that makes 96 + 32 + 3 + 32 = 163 bytes.
  for (const Bytes& part : {word(c.base.size()), word(c.exp.size()), word(c.mod.size()), c.base,
                            c.exp, c.mod}) {
    c.input.insert(c.input.end(), part.begin(), part.end());
  }
  return c;
}

void BM_ModExpPrecompile(benchmark::State& state) {
  const ModExpCase c = modExpCase(static_cast<std::size_t>(state.range(0)),
                                  static_cast<int>(state.range(1)));
  const ostrim::vm::bigModExp contract(true);
  for (auto _ : state) {
    // The gas supplied is 2^63 - 1, far above the price of these shapes, so no run stops for lack
    // of gas.
    auto r = ostrim::vm::RunPrecompiledContract(contract, c.input, ~0ull >> 1);
    benchmark::DoNotOptimize(r);
  }
  // Reported beside the time, so that each shape's cost can be set against its price.
  state.counters["gas"] = static_cast<double>(contract.RequiredGas(c.input));
}

// The same numbers through GMP alone: import, powm, export.
void BM_ModExpGmp(benchmark::State& state) {
  const ModExpCase c = modExpCase(static_cast<std::size_t>(state.range(0)),
                                  static_cast<int>(state.range(1)));
  Bytes out(c.mod.size());
  for (auto _ : state) {
    // The numbers are made and cleared within each turn, so allocation and conversion from bytes
    // count here too.
    mpz_t b, e, m, r;
    mpz_inits(b, e, m, r, nullptr);
    mpz_import(b, c.base.size(), 1, 1, 1, 0, c.base.data());
    mpz_import(e, c.exp.size(), 1, 1, 1, 0, c.exp.data());
    mpz_import(m, c.mod.size(), 1, 1, 1, 0, c.mod.data());
    mpz_powm(r, b, e, m);
    std::size_t n = 0;
    // The buffer is reused and the export below writes only the significant bytes, so stale
    // leading bytes would survive without this.
    std::fill(out.begin(), out.end(), 0);
    // Right-aligns the result: a 240-bit r under a 32-byte modulus has len 30 and starts at offset
    // 2. For r = 0, mpz_sizeinbase returns 1 and mpz_export writes nothing, which leaves the
    // output all zero.
    const std::size_t len = (mpz_sizeinbase(r, 2) + 7) / 8;
    mpz_export(out.data() + out.size() - len, &n, 1, 1, 1, 0, r);
    mpz_clears(b, e, m, r, nullptr);
    benchmark::DoNotOptimize(out);
  }
}

void modExpArgs(benchmark::internal::Benchmark* b) {
  // Six lengths times three exponent kinds: 18 runs for each benchmark this is applied to.
  for (int len : {32, 64, 128, 256, 512, 1024}) {
    for (int kind : {0, 1, 2}) b->Args({len, kind});
  }
}

struct Signed {
  Bytes input;  // hash | v word | r | s
};

Signed signedInput() {
  // Both callers run secp256k1::init() first, since signing uses the shared context.
  secp256k1_context* ctx = ostrim::secp256k1::sharedContext().context;
  std::array<std::uint8_t, 32> key{};
  key[31] = 0x2a;
  Signed s;
  s.input.resize(128);
  for (int i = 0; i < 32; ++i) s.input[i] = static_cast<std::uint8_t>(i * 7 + 1);
  secp256k1_ecdsa_recoverable_signature sig;
  // The null nonce function selects the library's default, which is deterministic; with a fixed
  // key and hash, the signature is the same on every run.
  secp256k1_ecdsa_sign_recoverable(ctx, &sig, s.input.data(), key.data(), nullptr, nullptr);
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, s.input.data() + 64, &recid, &sig);
  // v takes the last byte of its 32-byte word, whose other bytes are zero from resize(). Recovery
  // id 1 is stored as 28, and the direct benchmark subtracts 27 again.
  s.input[63] = static_cast<std::uint8_t>(27 + recid);
  return s;
}

void BM_EcrecoverPrecompile(benchmark::State& state) {
  ostrim::secp256k1::init();
  const Signed s = signedInput();
  const ostrim::vm::ecrecover contract;
  for (auto _ : state) {
    auto r = ostrim::vm::RunPrecompiledContract(contract, s.input, 3000);
    benchmark::DoNotOptimize(r);
  }
}

// libsecp256k1 alone: parse, recover, serialise; then the same Keccak-256 of the key.
void BM_EcrecoverLibsecp256k1(benchmark::State& state) {
  ostrim::secp256k1::init();
  const Signed s = signedInput();
  secp256k1_context* ctx = ostrim::secp256k1::sharedContext().context;
  // The argument switches the hash on, so the gap between the two runs is the cost of Keccak-256.
  const bool withKeccak = state.range(0) != 0;
  for (auto _ : state) {
    secp256k1_ecdsa_recoverable_signature sig;
    secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, s.input.data() + 64,
                                                        s.input[63] - 27);
    secp256k1_pubkey pub;
    if (!secp256k1_ecdsa_recover(ctx, &pub, &sig, s.input.data())) {
      state.SkipWithError("recovery failed");
      break;
    }
    std::array<std::uint8_t, 65> out;
    std::size_t len = out.size();
    secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pub, SECP256K1_EC_UNCOMPRESSED);
    if (withKeccak) {
      // The uncompressed form is a tag byte followed by x and y. The tag is dropped, so the hash
      // covers 64 bytes.
      auto h = ostrim::crypto::Keccak256Hash(std::span(out).subspan(1));
      benchmark::DoNotOptimize(h);
    }
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

BENCHMARK(BM_ModExpPrecompile)->Apply(modExpArgs);
BENCHMARK(BM_ModExpGmp)->Apply(modExpArgs);
BENCHMARK(BM_EcrecoverPrecompile);
BENCHMARK(BM_EcrecoverLibsecp256k1)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
