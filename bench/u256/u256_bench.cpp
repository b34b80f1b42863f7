// u256 arithmetic next to GMP's low-level mpn functions on the same operands. GMP computes the
// full product where u256 keeps 256 bits; that is the work an EVM word needs from either.

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "common/u256/int.h"

namespace {

using ostrim::u256::Int;

struct Operands {
  std::vector<Int> a, b, m;
};

// Full-width a and b; divisors of the given number of limbs (0: every length in turn).
Operands makeOperands(std::size_t divisorLimbs) {
  Operands o;
  std::mt19937_64 rng(42);
  for (int i = 0; i < 256; ++i) {
    Int a, b, m;
    for (auto& l : a.limbs) l = rng();
    for (auto& l : b.limbs) l = rng();
    const std::size_t mlen = divisorLimbs ? divisorLimbs : 1 + static_cast<std::size_t>(i % 4);
    for (std::size_t j = 0; j < mlen; ++j) m.limbs[j] = rng() | (j + 1 == mlen ? 1ull << 40 : 0);
    o.a.push_back(a);
    o.b.push_back(b);
    o.m.push_back(m);
  }
  return o;
}

const Operands& operands(std::int64_t divisorLimbs = 0) {
  static const std::array<Operands, 5> all = {makeOperands(0), makeOperands(1), makeOperands(2),
                                              makeOperands(3), makeOperands(4)};
  return all[static_cast<std::size_t>(divisorLimbs)];
}

const mp_limb_t* limbs(const Int& x) { return reinterpret_cast<const mp_limb_t*>(x.limbs.data()); }

mp_size_t used(const Int& x) {
  mp_size_t n = 4;
  while (n > 0 && x.limbs[static_cast<std::size_t>(n - 1)] == 0) --n;
  return n;
}

void BM_U256Mul(benchmark::State& state) {
  const Operands& o = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    Int r = o.a[i] * o.b[i];
    benchmark::DoNotOptimize(r);
    i = (i + 1) & 255;
  }
}

void BM_GmpMul(benchmark::State& state) {
  const Operands& o = operands();
  std::size_t i = 0;
  mp_limb_t r[8];
  for (auto _ : state) {
    mpn_mul_n(r, limbs(o.a[i]), limbs(o.b[i]), 4);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & 255;
  }
}

void BM_U256Div(benchmark::State& state) {
  const Operands& o = operands(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    Int r = o.a[i] / o.m[i];
    benchmark::DoNotOptimize(r);
    i = (i + 1) & 255;
  }
}

void BM_GmpDiv(benchmark::State& state) {
  const Operands& o = operands(state.range(0));
  std::size_t i = 0;
  mp_limb_t q[4], r[4];
  for (auto _ : state) {
    mpn_tdiv_qr(q, r, 0, limbs(o.a[i]), 4, limbs(o.m[i]), used(o.m[i]));
    benchmark::DoNotOptimize(q);
    i = (i + 1) & 255;
  }
}

void BM_U256MulMod(benchmark::State& state) {
  const Operands& o = operands(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    Int r = MulMod(o.a[i], o.b[i], o.m[i]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & 255;
  }
}

void BM_GmpMulMod(benchmark::State& state) {
  const Operands& o = operands(state.range(0));
  std::size_t i = 0;
  mp_limb_t p[8], q[8], r[4];
  for (auto _ : state) {
    mpn_mul_n(p, limbs(o.a[i]), limbs(o.b[i]), 4);
    mpn_tdiv_qr(q, r, 0, p, 8, limbs(o.m[i]), used(o.m[i]));
    benchmark::DoNotOptimize(r);
    i = (i + 1) & 255;
  }
}

// base^exponent modulo 2^256 with a full 256-bit exponent.
void BM_U256Exp(benchmark::State& state) {
  const Operands& o = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    Int r = Exp(o.a[i], o.b[i]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & 255;
  }
}

// The same square-and-multiply, keeping the low four limbs of each GMP product.
void BM_GmpExp(benchmark::State& state) {
  const Operands& o = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    mp_limb_t result[4] = {1, 0, 0, 0}, base[4], t[8];
    const Int& e = o.b[i];
    std::copy(o.a[i].limbs.begin(), o.a[i].limbs.end(), base);
    for (unsigned bit = 0; bit < 256; ++bit) {
      if ((e.limbs[bit / 64] >> (bit % 64)) & 1) {
        mpn_mul_n(t, result, base, 4);
        std::copy(t, t + 4, result);
      }
      mpn_sqr(t, base, 4);
      std::copy(t, t + 4, base);
    }
    benchmark::DoNotOptimize(result);
    i = (i + 1) & 255;
  }
}

BENCHMARK(BM_U256Mul);
BENCHMARK(BM_GmpMul);
BENCHMARK(BM_U256Div)->DenseRange(0, 4);
BENCHMARK(BM_GmpDiv)->DenseRange(0, 4);
BENCHMARK(BM_U256MulMod)->DenseRange(0, 4);
BENCHMARK(BM_GmpMulMod)->DenseRange(0, 4);
BENCHMARK(BM_U256Exp);
BENCHMARK(BM_GmpExp);

}  // namespace

BENCHMARK_MAIN();
