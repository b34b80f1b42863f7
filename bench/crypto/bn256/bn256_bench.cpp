// BN254: the field product per multiplication form, and what the precompiles cost: G1 addition,
// G1 scalar multiplication and the two-pair pairing check of a typical verifier, both on decoded
// points and through the contracts (which decode, and check G2 subgroup membership). Where blst is
// built, its BLS12-381 two-pair check runs beside ours as the yardstick.

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "core/vm/contracts_bn256.h"
#include "crypto/bn256/bn256.h"
#include "crypto/bn256/engine.h"

#if OSTRIM_BENCH_BLST
#include "blst.h"
#endif

namespace {

namespace bn256 = ostrim::crypto::bn256;
using ostrim::math::BigInt;

// The same seed gives the same scalar on every run, so the figures of separate runs compare. The
// last limb is shifted to 62 bits, which leaves 254 bits in all.
BigInt scalar(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> limbs = {rng(), rng(), rng(), rng() >> 2};
  return BigInt::FromLimbs(limbs);
}

std::vector<std::uint8_t> g1Bytes(const BigInt& k) {
  bn256::G1 e;
  e.ScalarBaseMult(k);
  const auto m = e.Marshal();
  return {m.begin(), m.end()};
}

std::vector<std::uint8_t> g2Bytes(const BigInt& k) {
  bn256::G2 e;
  e.ScalarBaseMult(k);
  const auto m = e.Marshal();
  return {m.begin(), m.end()};
}

// e(aP, Q) e(-P, aQ) = 1.
struct TwoPairs {
  std::vector<bn256::G1> g1;
  std::vector<bn256::G2> g2;
  std::vector<std::uint8_t> input;
};

// Built on the first call and shared afterwards, so the check on decoded points and the one
// through the contract use the same pairs. Both callers fetch it before their timed loop.
const TwoPairs& twoPairs() {
  static const TwoPairs t = [] {
    TwoPairs t;
    const BigInt a = scalar(1), p = scalar(2), q = scalar(3);
    bn256::G1 P, aP, negP;
    P.ScalarBaseMult(p);
    aP.ScalarMult(P, a);
    negP.Neg(P);
    bn256::G2 Q, aQ;
    Q.ScalarBaseMult(q);
    aQ.ScalarMult(Q, a);
    // The factor a sits on the G1 side of one pair and the G2 side of the other: the product is
    // e(P, Q)^a * e(P, Q)^-a, which is 1.
    t.g1 = {aP, negP};
    t.g2 = {Q, aQ};
    for (int i = 0; i < 2; ++i) {
      // Each pair is written G1 first: 64 bytes and then 128, so the two pairs make 384 bytes.
      const auto m1 = t.g1[i].Marshal();
      const auto m2 = t.g2[i].Marshal();
      t.input.insert(t.input.end(), m1.begin(), m1.end());
      t.input.insert(t.input.end(), m2.begin(), m2.end());
    }
    // Both pairing benchmarks take these pairs as a passing check, so a product other than 1 ends
    // the program before anything is timed.
    if (!bn256::PairingCheck(t.g1, t.g2)) std::abort();
    return t;
  }();
  return t;
}

void BM_GfpMul(benchmark::State& state, const bn256::Form* form) {
  // A null form means that the processor lacks the instructions; the run is then marked as skipped
  // instead of calling through it.
  if (form == nullptr) {
    state.SkipWithError("not available on this processor");
    return;
  }
  bn256::gfP a = bn256::gfpOne, b = {{0x1234, 0x5678, 0x9abc, 0xdef}};
  for (auto _ : state) {
    // Each product is an input of the next, so the processor cannot overlap them fully: the figure
    // is the latency of one multiplication, not the peak throughput.
    form->gfpMul(a, a, b);
    benchmark::DoNotOptimize(a);
  }
}

void BM_PairingCheck2(benchmark::State& state, const bn256::Form* form) {
  if (form == nullptr) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const TwoPairs& t = twoPairs();
  // The form works on the inner points, so the wrappers are bypassed. The pointers refer into the
  // static fixture, which outlives the loop.
  const bn256::curvePoint* const a[2] = {&*t.g1[0].p, &*t.g1[1].p};
  const bn256::twistPoint* const b[2] = {&*t.g2[0].p, &*t.g2[1].p};
  for (auto _ : state) {
    if (!form->pairingCheck(std::span(a), std::span(b))) state.SkipWithError("check failed");
  }
}

void BM_G1AddPrecompile(benchmark::State& state) {
  // The two points come from different seeds, so this times a general addition and not a doubling.
  // Their encodings are joined to 128 bytes.
  std::vector<std::uint8_t> in = g1Bytes(scalar(4));
  const auto b = g1Bytes(scalar(5));
  in.insert(in.end(), b.begin(), b.end());
  for (auto _ : state) benchmark::DoNotOptimize(ostrim::vm::runBn256Add(in));
}

void BM_G1MulPrecompile(benchmark::State& state) {
  std::vector<std::uint8_t> in = g1Bytes(scalar(6));
  std::array<std::uint8_t, 32> k{};
  // Fills the fixed 32-byte word that follows the 64-byte point, making 96 bytes of input. A
  // 254-bit scalar fits.
  scalar(7).FillBytes(k);
  in.insert(in.end(), k.begin(), k.end());
  for (auto _ : state) benchmark::DoNotOptimize(ostrim::vm::runBn256ScalarMul(in));
}

void BM_PairingPrecompile2(benchmark::State& state) {
  const TwoPairs& t = twoPairs();
  for (auto _ : state) benchmark::DoNotOptimize(ostrim::vm::runBn256Pairing(t.input));
}

void BM_G2Decode(benchmark::State& state) {
  // Encoded once outside the loop. The pairing contract decodes two such points per call, so twice
  // this figure is the share that G2 decoding has in it.
  const auto in = g2Bytes(scalar(8));
  for (auto _ : state) {
    bn256::G2 e;
    benchmark::DoNotOptimize(e.Unmarshal(in));
  }
}

#if OSTRIM_BENCH_BLST
// e(aP, Q) e(-P, aQ) = 1 on BLS12-381: both Miller loops at once, one final exponentiation.
void BM_BlstPairingCheck2(benchmark::State& state) {
  blst_scalar a, p, q;
  // Little-endian, with the bytes not listed zero: p is 11 + 5 * 256 = 1291. These scalars serve
  // only to make the points, so their small size does not affect the timing.
  const byte aBytes[32] = {7, 3, 9, 1}, pBytes[32] = {11, 5}, qBytes[32] = {13, 17, 19};
  blst_scalar_from_lendian(&a, aBytes);
  blst_scalar_from_lendian(&p, pBytes);
  blst_scalar_from_lendian(&q, qBytes);
  blst_p1 P, aP, negP;
  blst_p1_mult(&P, blst_p1_generator(), p.b, 255);
  blst_p1_mult(&aP, &P, a.b, 255);
  negP = P;
  blst_p1_cneg(&negP, true);
  blst_p2 Q, aQ;
  blst_p2_mult(&Q, blst_p2_generator(), q.b, 255);
  blst_p2_mult(&aQ, &Q, a.b, 255);
  blst_p1_affine ps[2];
  blst_p2_affine qs[2];
  // The Miller loop takes affine points. Converting them here keeps that out of the time, so the
  // figure compares with BM_PairingCheck2, which also starts from decoded points.
  blst_p1_to_affine(&ps[0], &aP);
  blst_p1_to_affine(&ps[1], &negP);
  blst_p2_to_affine(&qs[0], &Q);
  blst_p2_to_affine(&qs[1], &aQ);
  const blst_p1_affine* const pp[2] = {&ps[0], &ps[1]};
  const blst_p2_affine* const qq[2] = {&qs[0], &qs[1]};
  for (auto _ : state) {
    blst_fp12 f;
    blst_miller_loop_n(&f, qq, pp, 2);
    blst_final_exp(&f, &f);
    if (!blst_fp12_is_one(&f)) state.SkipWithError("check failed");
  }
}
BENCHMARK(BM_BlstPairingCheck2)->Unit(benchmark::kMicrosecond);
#endif

// portableForm() returns a reference, so its address is taken and is not null; adxForm() returns a
// pointer, which may be null and is what the skip in the benchmarks handles.
BENCHMARK_CAPTURE(BM_GfpMul, portable, &bn256::portableForm());
BENCHMARK_CAPTURE(BM_GfpMul, bmi2_adx, bn256::adxForm());
BENCHMARK_CAPTURE(BM_PairingCheck2, portable, &bn256::portableForm())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PairingCheck2, bmi2_adx, bn256::adxForm())->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G1AddPrecompile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G1MulPrecompile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairingPrecompile2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G2Decode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
