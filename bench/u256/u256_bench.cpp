// u256 arithmetic next to GMP's low-level mpn functions on the same operands, op by op and size
// by size: each BM_U256<Op>/<limbs> has a BM_Gmp<Op>/<limbs> counterpart, run in the same process
// so that both see the same machine load. The size is the limb count of the operands for add,
// sub and mul, of the divisor (against a full 256-bit dividend or operands) for div, mod, addmod
// and mulmod, and of the exponent (against a full 256-bit base) for exp. GMP computes the full
// sum or product where u256 keeps 256 bits; that is the work an EVM word needs from either.

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "common/u256/int.h"

namespace {

using ostrim::u256::Int;

constexpr std::size_t kOperandCount = 256;  // a power of two: indexes wrap with a mask

struct Operands {
  std::vector<Int> a, b;  // `limbs`-limb values
  std::vector<Int> x, y;  // full 256-bit values
  std::vector<Int> m;     // `limbs`-limb divisors, never zero
};

Int randomInt(std::mt19937_64& rng, std::size_t limbs) {
  Int v;
  for (std::size_t j = 0; j < limbs; ++j) v.limbs[j] = rng();
  // A non-zero top limb, normalised or not at random.
  if (limbs > 0 && v.limbs[limbs - 1] >> 32 == 0) v.limbs[limbs - 1] |= 1ull << 40;
  return v;
}

Operands makeOperands(std::size_t limbs) {
  Operands o;
  std::mt19937_64 rng(42 + limbs);
  for (std::size_t i = 0; i < kOperandCount; ++i) {
    o.a.push_back(randomInt(rng, limbs));
    o.b.push_back(randomInt(rng, limbs));
    o.x.push_back(randomInt(rng, 4));
    o.y.push_back(randomInt(rng, 4));
    o.m.push_back(randomInt(rng, limbs));
  }
  return o;
}

const Operands& operands(std::int64_t limbs) {
  static const std::array<Operands, 4> all = {makeOperands(1), makeOperands(2), makeOperands(3),
                                              makeOperands(4)};
  return all[static_cast<std::size_t>(limbs - 1)];
}

const mp_limb_t* limbs(const Int& x) { return reinterpret_cast<const mp_limb_t*>(x.limbs.data()); }

mp_size_t used(const Int& x) {
  mp_size_t n = 4;
  while (n > 0 && x.limbs[static_cast<std::size_t>(n - 1)] == 0) --n;
  return n;
}

// Runs body(operands, i) over the operand table until the state is done.
template <class Body>
void loop(benchmark::State& state, Body body) {
  const Operands& o = operands(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    body(o, i);
    i = (i + 1) & (kOperandCount - 1);
  }
}

void BM_U256Add(benchmark::State& state) {
  loop(state, [](const Operands& o, std::size_t i) {
    Int r = o.a[i] + o.b[i];
    benchmark::DoNotOptimize(r);
  });
}

void BM_GmpAdd(benchmark::State& state) {
  mp_limb_t r[5];
  const auto n = static_cast<mp_size_t>(state.range(0));
  loop(state, [&](const Operands& o, std::size_t i) {
    r[n] = mpn_add_n(r, limbs(o.a[i]), limbs(o.b[i]), n);
    benchmark::DoNotOptimize(r);
  });
}

void BM_U256Sub(benchmark::State& state) {
  loop(state, [](const Operands& o, std::size_t i) {
    Int r = o.a[i] - o.b[i];
    benchmark::DoNotOptimize(r);
  });
}

void BM_GmpSub(benchmark::State& state) {
  mp_limb_t r[5];
  const auto n = static_cast<mp_size_t>(state.range(0));
  loop(state, [&](const Operands& o, std::size_t i) {
    r[n] = mpn_sub_n(r, limbs(o.a[i]), limbs(o.b[i]), n);
    benchmark::DoNotOptimize(r);
  });
}

void BM_U256Mul(benchmark::State& state) {
  loop(state, [](const Operands& o, std::size_t i) {
    Int r = o.a[i] * o.b[i];
    benchmark::DoNotOptimize(r);
  });
}

void BM_GmpMul(benchmark::State& state) {
  mp_limb_t r[8];
  const auto n = static_cast<mp_size_t>(state.range(0));
  loop(state, [&](const Operands& o, std::size_t i) {
    mpn_mul_n(r, limbs(o.a[i]), limbs(o.b[i]), n);
    benchmark::DoNotOptimize(r);
  });
}

void BM_U256Div(benchmark::State& state) {
  loop(state, [](const Operands& o, std::size_t i) {
    Int r = o.x[i] / o.m[i];
    benchmark::DoNotOptimize(r);
  });
}

void BM_GmpDiv(benchmark::State& state) {
  mp_limb_t q[4], r[4];
  loop(state, [&](const Operands& o, std::size_t i) {
    mpn_tdiv_qr(q, r, 0, limbs(o.x[i]), 4, limbs(o.m[i]), used(o.m[i]));
    benchmark::DoNotOptimize(q);
  });
}

void BM_U256Mod(benchmark::State& state) {
  loop(state, [](const Operands& o, std::size_t i) {
    Int r = o.x[i] % o.m[i];
    benchmark::DoNotOptimize(r);
  });
}

void BM_GmpMod(benchmark::State& state) {
  mp_limb_t q[4], r[4];
  loop(state, [&](const Operands& o, std::size_t i) {
    mpn_tdiv_qr(q, r, 0, limbs(o.x[i]), 4, limbs(o.m[i]), used(o.m[i]));
    benchmark::DoNotOptimize(r);
  });
}

void BM_U256AddMod(benchmark::State& state) {
  loop(state, [](const Operands& o, std::size_t i) {
    Int r = AddMod(o.x[i], o.y[i], o.m[i]);
    benchmark::DoNotOptimize(r);
  });
}

void BM_GmpAddMod(benchmark::State& state) {
  mp_limb_t s[5], q[5], r[4];
  loop(state, [&](const Operands& o, std::size_t i) {
    s[4] = mpn_add_n(s, limbs(o.x[i]), limbs(o.y[i]), 4);
    mpn_tdiv_qr(q, r, 0, s, s[4] ? 5 : 4, limbs(o.m[i]), used(o.m[i]));
    benchmark::DoNotOptimize(r);
  });
}

void BM_U256MulMod(benchmark::State& state) {
  loop(state, [](const Operands& o, std::size_t i) {
    Int r = MulMod(o.x[i], o.y[i], o.m[i]);
    benchmark::DoNotOptimize(r);
  });
}

void BM_GmpMulMod(benchmark::State& state) {
  mp_limb_t p[8], q[8], r[4];
  loop(state, [&](const Operands& o, std::size_t i) {
    mpn_mul_n(p, limbs(o.x[i]), limbs(o.y[i]), 4);
    mpn_tdiv_qr(q, r, 0, p, 8, limbs(o.m[i]), used(o.m[i]));
    benchmark::DoNotOptimize(r);
  });
}

// base^exponent modulo 2^256: a full base, an exponent of the given size.
void BM_U256Exp(benchmark::State& state) {
  loop(state, [](const Operands& o, std::size_t i) {
    Int r = Exp(o.x[i], o.a[i]);
    benchmark::DoNotOptimize(r);
  });
}

// The same square-and-multiply, keeping the low four limbs of each GMP product.
void BM_GmpExp(benchmark::State& state) {
  loop(state, [](const Operands& o, std::size_t i) {
    mp_limb_t result[4] = {1, 0, 0, 0}, base[4], t[8];
    const Int& e = o.a[i];
    std::copy(o.x[i].limbs.begin(), o.x[i].limbs.end(), base);
    const unsigned bits = e.BitLen();
    for (unsigned bit = 0; bit < bits; ++bit) {
      if ((e.limbs[bit / 64] >> (bit % 64)) & 1) {
        mpn_mul_n(t, result, base, 4);
        std::copy(t, t + 4, result);
      }
      if (bit + 1 < bits) {
        mpn_sqr(t, base, 4);
        std::copy(t, t + 4, base);
      }
    }
    benchmark::DoNotOptimize(result);
  });
}

// Ours and GMP's alternate size by size, so that each pair runs back to back.
#define PAIR(op)                                                \
  BENCHMARK(BM_U256##op)->Arg(1);                               \
  BENCHMARK(BM_Gmp##op)->Arg(1);                                \
  BENCHMARK(BM_U256##op)->Arg(2);                               \
  BENCHMARK(BM_Gmp##op)->Arg(2);                                \
  BENCHMARK(BM_U256##op)->Arg(3);                               \
  BENCHMARK(BM_Gmp##op)->Arg(3);                                \
  BENCHMARK(BM_U256##op)->Arg(4);                               \
  BENCHMARK(BM_Gmp##op)->Arg(4)

PAIR(Add);
PAIR(Sub);
PAIR(Mul);
PAIR(Div);
PAIR(Mod);
PAIR(AddMod);
PAIR(MulMod);
PAIR(Exp);

}  // namespace

BENCHMARK_MAIN();
