// Recovery and verification through the wrapper next to the same library calls made directly,
// and the cost of making the start-up contexts.

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "crypto/signature.h"
#include "secp256k1/context.h"
#include "secp256k1/curve.h"
#include "secp256k1/ext.h"
#include "secp256k1/secp256.h"

namespace {

using namespace ostrim;

// Times signature recovery and verification twice, through the project's wrapper and by direct
// libsecp256k1 calls, so the difference is the wrapper's cost. The four share one signed sample,
// built on first use and then only read. Base-point multiplication and context creation are timed
// separately with their own data. main() runs and times init() before the benchmarks, which take
// the shared context from it.
struct Signed {
  std::array<std::uint8_t, 32> hash{};
  std::vector<std::uint8_t> sig;  // R || S || recovery id
  std::vector<std::uint8_t> key;  // uncompressed
};

const Signed& sample() {
  // A function-local static is built once, on the first call; callers ask for it before their
  // loops, so signing is never timed.
  static const Signed s = [] {
    Signed out;
    std::array<std::uint8_t, 32> secret{};
    for (std::size_t i = 0; i < 32; ++i) {
      // The secret runs from 1 to 218 without wrapping. Its leading byte 1 keeps it nonzero and
      // below the group order, as signing requires. The hash bytes do wrap: index 20 gives 265,
      // stored as 9.
      secret[i] = static_cast<std::uint8_t>(i * 7 + 1);
      out.hash[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    const secp256k1_context* ctx = secp256k1::sharedContext().context;
    secp256k1_ecdsa_recoverable_signature sig;
    // A null nonce function selects the library's deterministic default, so every run signs with
    // the same result.
    if (!secp256k1_ecdsa_sign_recoverable(ctx, &sig, out.hash.data(), secret.data(), nullptr,
                                          nullptr)) {
      std::abort();
    }
    out.sig.resize(65);
    int recid = 0;
    // The compact form is 64 bytes of R and S; the recovery id, 0 to 3, comes back separately and
    // is appended as byte 64.
    secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, out.sig.data(), &recid, &sig);
    out.sig[64] = static_cast<std::uint8_t>(recid);
    // The public key is recovered from the signature, not derived from the secret; the
    // verification benchmarks use it.
    out.key = crypto::Ecrecover(out.hash, out.sig).value();
    return out;
  }();
  return s;
}

void BM_Ecrecover(benchmark::State& state) {
  const Signed& s = sample();
  for (auto _ : state) {
    auto key = crypto::Ecrecover(s.hash, s.sig);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Ecrecover);

// The same work without the wrapper: parse, recover, serialize into a fresh 65-byte buffer.
void BM_EcrecoverDirect(benchmark::State& state) {
  const Signed& s = sample();
  const secp256k1_context* ctx = secp256k1::sharedContext().context;
  for (auto _ : state) {
    std::vector<std::uint8_t> out(65);
    secp256k1_ecdsa_recoverable_signature sig;
    secp256k1_pubkey pk;
    // In and out: the buffer's capacity on entry, the bytes written on return, so it is set again
    // each iteration.
    std::size_t len = out.size();
    // The && chain stops at the first failure, so no later call reads a signature or key that was
    // not filled in.
    const int ok = secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, s.sig.data(),
                                                                       s.sig[64]) &&
                   secp256k1_ecdsa_recover(ctx, &pk, &sig, s.hash.data()) &&
                   secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pk,
                                                 SECP256K1_EC_UNCOMPRESSED);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EcrecoverDirect);

void BM_VerifySignature(benchmark::State& state) {
  const Signed& s = sample();
  // Verification takes R and S alone, so the view leaves out the recovery id.
  const std::span<const std::uint8_t> sig64(s.sig.data(), 64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(secp256k1::VerifySignature(s.key, s.hash, sig64));
  }
}
BENCHMARK(BM_VerifySignature);

void BM_VerifySignatureDirect(benchmark::State& state) {
  const Signed& s = sample();
  const secp256k1_context* ctx = secp256k1::sharedContext().context;
  for (auto _ : state) {
    secp256k1_ecdsa_signature sig;
    secp256k1_pubkey pk;
    // Reads exactly 64 bytes, so the trailing recovery id needs no trimming. Parsing the key is
    // timed along with the check.
    const int ok = secp256k1_ecdsa_signature_parse_compact(ctx, &sig, s.sig.data()) &&
                   secp256k1_ec_pubkey_parse(ctx, &pk, s.key.data(), s.key.size()) &&
                   secp256k1_ecdsa_verify(ctx, &sig, s.hash.data(), &pk);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_VerifySignatureDirect);

void BM_ScalarBaseMult(benchmark::State& state) {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 11 + 3);
  for (auto _ : state) benchmark::DoNotOptimize(secp256k1::S256().ScalarBaseMult(k));
}
BENCHMARK(BM_ScalarBaseMult);

// What start-up pays: the shared context and one per processor, for a 16-processor machine.
void BM_SeventeenContexts(benchmark::State& state) {
  std::vector<secp256k1_context*> made;
  // Reserved up front, and clear() keeps the capacity, so push_back never reallocates while the
  // clock runs.
  made.reserve(17);
  for (auto _ : state) {
    for (int i = 0; i < 17; ++i) made.push_back(secp256k1::initContext());
    // Destroying the contexts is left out of the time. The vector is emptied afterwards so that
    // the next round does not destroy them again.
    state.PauseTiming();
    for (secp256k1_context* ctx : made) secp256k1_context_destroy(ctx);
    made.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SeventeenContexts)->Unit(benchmark::kMicrosecond);

}  // namespace

// The first init() of the process, cold, timed once before any benchmark warms the library.
int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  // Must stay ahead of everything else that uses the library, or the printed figure would no
  // longer be a cold start.
  secp256k1::init();
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("secp256k1::init() cold: %.1f us (%zu processor contexts)\n",
              std::chrono::duration<double, std::micro>(took).count(),
              secp256k1::cpuContexts().size());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
