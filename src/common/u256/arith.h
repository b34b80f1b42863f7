#pragma once
// Limb-level arithmetic behind u256::Int: 64-bit limbs, least significant first. Division by two
// or more limbs is normalised long division with a precomputed reciprocal (Möller and Granlund,
// "Improved division by invariant integers"): one hardware divide for the reciprocal, then
// multiplications for each quotient digit. A one-limb divisor takes the hardware divide limb by
// limb, which current x86-64 cores do faster than reciprocal steps; constant evaluation, which
// has no hardware divide, takes the reciprocal route throughout.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ostrim::u256::arith {

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t lo(u128 x) { return static_cast<std::uint64_t>(x); }
constexpr std::uint64_t hi(u128 x) { return static_cast<std::uint64_t>(x >> 64); }
constexpr u128 make128(std::uint64_t h, std::uint64_t l) { return (static_cast<u128>(h) << 64) | l; }

// a + b + carry; the carry out replaces carry.
constexpr std::uint64_t addc(std::uint64_t a, std::uint64_t b, bool& carry) {
  const u128 s = static_cast<u128>(a) + b + carry;
  carry = hi(s) != 0;
  return lo(s);
}

// a - b - borrow; the borrow out replaces borrow.
constexpr std::uint64_t subb(std::uint64_t a, std::uint64_t b, bool& borrow) {
  const std::uint64_t d = a - b;
  const bool b1 = a < b;
  const std::uint64_t r = d - borrow;
  const bool b2 = d < static_cast<std::uint64_t>(borrow);
  borrow = b1 || b2;
  return r;
}

struct DivResult {
  std::uint64_t quot;
  std::uint64_t rem;
};

// An 11-bit first approximation of the reciprocal, indexed by the divisor's top 9 bits.
inline constexpr std::array<std::uint16_t, 256> kReciprocalTable = [] {
  std::array<std::uint16_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) t[i] = static_cast<std::uint16_t>(0x7fd00 / (i + 256));
  return t;
}();

// (hi:lo) / d with hi < d, by one hardware divide where there is one: on current x86-64 cores that
// is quicker than a reciprocal worked out for a single use, and needs no normalised divisor.
inline DivResult hardwareDivide(std::uint64_t hi, std::uint64_t lo, std::uint64_t d) {
#if defined(__x86_64__)
  std::uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  return {q, r};
#else
  const u128 u = make128(hi, lo);
  return {static_cast<std::uint64_t>(u / d), static_cast<std::uint64_t>(u % d)};
#endif
}

// floor((2^128 - 1) / d) - 2^64 for a normalised d (top bit set): one hardware divide at run time,
// Newton steps from the table in constant evaluation.
constexpr std::uint64_t reciprocal2by1(std::uint64_t d) {
  if (!std::is_constant_evaluated()) return hardwareDivide(~d, ~std::uint64_t{0}, d).quot;
  const std::uint64_t d9 = d >> 55;
  const std::uint32_t v0 = kReciprocalTable[d9 - 256];
  const std::uint64_t d40 = (d >> 24) + 1;
  const std::uint64_t v1 = (static_cast<std::uint64_t>(v0) << 11) -
                           static_cast<std::uint32_t>(static_cast<std::uint64_t>(v0 * v0) * d40 >> 40) - 1;
  const std::uint64_t v2 = (v1 << 13) + (v1 * (0x1000000000000000ull - v1 * d40) >> 47);
  const std::uint64_t d0 = d & 1;
  const std::uint64_t d63 = (d >> 1) + d0;
  const std::uint64_t e = ((v2 >> 1) & (0 - d0)) - v2 * d63;
  const std::uint64_t v3 = (hi(static_cast<u128>(v2) * e) >> 1) + (v2 << 31);
  return v3 - hi(static_cast<u128>(v3) * d + d) - d;
}

// (u1:u0) / d with u1 < d, d normalised, v its reciprocal.
constexpr DivResult udivrem2by1(std::uint64_t u1, std::uint64_t u0, std::uint64_t d, std::uint64_t v) {
  u128 q = static_cast<u128>(v) * u1;
  q += make128(u1, u0);
  std::uint64_t q1 = hi(q) + 1;
  std::uint64_t r = u0 - q1 * d;
  if (r > lo(q)) {
    --q1;
    r += d;
  }
  if (r >= d) [[unlikely]] {
    ++q1;
    r -= d;
  }
  return {q1, r};
}

// (top : x[N-1] ... x[0]) mod d for top < d.
template <std::size_t N>
constexpr std::uint64_t remainderChain(std::uint64_t top, const std::uint64_t* x, std::uint64_t d) {
  if (!std::is_constant_evaluated()) {
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) top = hardwareDivide(top, x[N - 1 - k], d).rem;
    return top;
  }
  const unsigned shift = static_cast<unsigned>(std::countl_zero(d));
  const std::uint64_t dn = d << shift;
  const std::uint64_t v = reciprocal2by1(dn);
  // Dividing (top : x) << shift by d << shift leaves the remainder shifted as well.
  std::uint64_t rem = shift ? (top << shift) | (x[N - 1] >> (64 - shift)) : top;
  for (std::size_t k = 0; k < N; ++k) {
    const std::size_t j = N - 1 - k;
    const std::uint64_t next = shift ? (x[j] << shift) | (j > 0 ? x[j - 1] >> (64 - shift) : 0) : x[j];
    rem = udivrem2by1(rem, next, dn, v).rem;
  }
  return rem >> shift;
}

// Reciprocal of the normalised two-limb divisor (d1:d0).
constexpr std::uint64_t reciprocal3by2(std::uint64_t d1, std::uint64_t d0) {
  std::uint64_t v = reciprocal2by1(d1);
  std::uint64_t p = d1 * v;
  p += d0;
  if (p < d0) {
    --v;
    if (p >= d1) {
      --v;
      p -= d1;
    }
    p -= d1;
  }
  const u128 t = static_cast<u128>(v) * d0;
  p += hi(t);
  if (p < hi(t)) {
    --v;
    if (make128(p, lo(t)) >= make128(d1, d0)) --v;
  }
  return v;
}

struct Div3by2Result {
  std::uint64_t quot;
  u128 rem;
};

// (u2:u1:u0) / (d1:d0) with (u2:u1) < (d1:d0), the divisor normalised, v its reciprocal.
constexpr Div3by2Result udivrem3by2(std::uint64_t u2, std::uint64_t u1, std::uint64_t u0, u128 d,
                                    std::uint64_t v) {
  u128 q = static_cast<u128>(v) * u2;
  q += make128(u2, u1);
  const std::uint64_t d1 = hi(d), d0 = lo(d);
  const std::uint64_t r1 = u1 - hi(q) * d1;
  const u128 t = static_cast<u128>(d0) * hi(q);
  u128 r = make128(r1, u0) - t - d;
  std::uint64_t q1 = hi(q) + 1;
  if (hi(r) >= lo(q)) {
    --q1;
    r += d;
  }
  if (r >= d) [[unlikely]] {
    ++q1;
    r -= d;
  }
  return {q1, r};
}

// r[0..N) = x[0..N) - y[0..N) * m; returns what is still owed to the next limb.
template <std::size_t N>
constexpr std::uint64_t submul(std::uint64_t* r, const std::uint64_t* x, const std::uint64_t* y,
                               std::uint64_t m) {
  std::uint64_t borrow = 0;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint64_t s = x[i] - borrow;
    const bool b1 = s > x[i];
    const u128 t = static_cast<u128>(y[i]) * m;
    r[i] = s - lo(t);
    const bool b2 = r[i] > s;
    borrow = hi(t) + b1 + b2;
  }
  return borrow;
}

// r[0..N) = x[0..N) + y[0..N); returns the carry.
template <std::size_t N>
constexpr bool addn(std::uint64_t* r, const std::uint64_t* x, const std::uint64_t* y) {
  bool carry = false;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < N; ++i) r[i] = addc(x[i], y[i], carry);
  return carry;
}

// Number of limbs up to and including the highest non-zero one.
constexpr std::size_t significantLimbs(const std::uint64_t* x, std::size_t n) {
  while (n > 0 && x[n - 1] == 0) --n;
  return n;
}

// A divisor of DL limbs made ready for long division: shifted so that its top bit is set, with
// the reciprocal of its top limb (DL = 1) or top two limbs. Preparing it apart lets a caller
// start on it while the dividend is still being computed.
template <std::size_t DL>
struct Divisor {
  unsigned shift;
  unsigned back;           // 64 - shift, or 0 for no shift
  std::uint64_t carryMask; // all ones when shift != 0: a zero shift moves nothing across limbs
  std::uint64_t dn[DL];
  std::uint64_t v;
};

// d[DL - 1] != 0.
template <std::size_t DL>
constexpr Divisor<DL> prepareDivisor(const std::uint64_t* d) {
  static_assert(DL >= 1 && DL <= 4);
  Divisor<DL> p{};
  p.shift = static_cast<unsigned>(std::countl_zero(d[DL - 1]));
  // Shifting by 64 - 0 would be undefined; the mask covers that case.
  p.back = (64 - p.shift) & 63;
  p.carryMask = p.shift ? ~std::uint64_t{0} : 0;
#pragma GCC unroll 4
  for (std::size_t i = DL - 1; i > 0; --i) p.dn[i] = (d[i] << p.shift) | ((d[i - 1] >> p.back) & p.carryMask);
  p.dn[0] = d[0] << p.shift;
  if constexpr (DL == 1) {
    p.v = reciprocal2by1(p.dn[0]);
  } else {
    p.v = reciprocal3by2(p.dn[DL - 1], p.dn[DL - 2]);
  }
  return p;
}

// Long division of UL limbs by a prepared divisor of DL limbs (UL >= DL), sizes fixed at compile
// time so that every loop unrolls. q gets UL - DL + 1 limbs, r gets DL limbs; q may be null.
// Always inlined: its callers then keep the dividend and the divisor in registers, which shortens
// every quotient step.
template <std::size_t UL, std::size_t DL>
[[gnu::always_inline]] constexpr void udivremPrepared(std::uint64_t* q, std::uint64_t* r,
                                                      const std::uint64_t* u, const Divisor<DL>& dv) {
  static_assert(DL >= 1 && DL <= 4 && UL >= DL && UL <= 8);
  const unsigned shift = dv.shift, back = dv.back;
  const std::uint64_t carryMask = dv.carryMask;
  const std::uint64_t* dn = dv.dn;
  const std::uint64_t v = dv.v;
  std::uint64_t un[UL + 1];
  un[UL] = (u[UL - 1] >> back) & carryMask;
#pragma GCC unroll 8
  for (std::size_t i = UL - 1; i > 0; --i) un[i] = (u[i] << shift) | ((u[i - 1] >> back) & carryMask);
  un[0] = u[0] << shift;

  if constexpr (DL == 1) {
    std::uint64_t rem = un[UL];  // below dn[0]: at most `shift` bits
#pragma GCC unroll 8
    for (std::size_t k = 0; k < UL; ++k) {
      const std::size_t j = UL - 1 - k;
      const DivResult qr = udivrem2by1(rem, un[j], dn[0], v);
      if (q) q[j] = qr.quot;
      rem = qr.rem;
    }
    r[0] = rem >> shift;
  } else if constexpr (DL == 2) {
    const u128 divisor = make128(dn[1], dn[0]);
    u128 rem = make128(un[UL], un[UL - 1]);
#pragma GCC unroll 8
    for (std::size_t k = 0; k + 1 < UL; ++k) {
      const std::size_t j = UL - 2 - k;
      const Div3by2Result qr = udivrem3by2(hi(rem), lo(rem), un[j], divisor, v);
      if (q) q[j] = qr.quot;
      rem = qr.rem;
    }
    r[0] = (lo(rem) >> shift) | ((hi(rem) << back) & carryMask);
    r[1] = hi(rem) >> shift;
  } else {
    const u128 divisor = make128(dn[DL - 1], dn[DL - 2]);
#pragma GCC unroll 8
    for (std::size_t k = 0; k < UL + 1 - DL; ++k) {
      const std::size_t j = UL - DL - k;
      const std::uint64_t u2 = un[j + DL];
      const std::uint64_t u1 = un[j + DL - 1];
      const std::uint64_t u0 = un[j + DL - 2];
      std::uint64_t qhat;
      if (make128(u2, u1) == divisor) [[unlikely]] {
        // The estimate would overflow a limb; the true digit is 2^64 - 1.
        qhat = ~std::uint64_t{0};
        un[j + DL] = u2 - submul<DL>(&un[j], &un[j], dn, qhat);
      } else {
        const Div3by2Result qr = udivrem3by2(u2, u1, u0, divisor, v);
        qhat = qr.quot;
        const std::uint64_t owed = submul<DL - 2>(&un[j], &un[j], dn, qhat);
        bool borrow = false;
        un[j + DL - 2] = subb(lo(qr.rem), owed, borrow);
        un[j + DL - 1] = subb(hi(qr.rem), 0, borrow);
        if (borrow) [[unlikely]] {
          --qhat;
          un[j + DL - 1] += dn[DL - 1] + addn<DL - 1>(&un[j], &un[j], dn);
        }
      }
      if (q) q[j] = qhat;
    }
    // The remainder is what is left in the low DL limbs, still normalised.
#pragma GCC unroll 4
    for (std::size_t i = 0; i + 1 < DL; ++i) r[i] = (un[i] >> shift) | ((un[i + 1] << back) & carryMask);
    r[DL - 1] = un[DL - 1] >> shift;
  }
}

// Long division of UL limbs by DL limbs (UL >= DL, d[DL - 1] != 0). q gets UL - DL + 1 limbs, r
// gets DL limbs; q may be null.
template <std::size_t UL, std::size_t DL>
constexpr void udivremFixed(std::uint64_t* q, std::uint64_t* r, const std::uint64_t* u,
                            const std::uint64_t* d) {
  static_assert(DL >= 1 && DL <= 4 && UL >= DL && UL <= 8);
  if constexpr (DL == 1) {
    if (!std::is_constant_evaluated()) {
      // A chain of hardware divides, from the top limb down.
      std::uint64_t rem = 0;
#pragma GCC unroll 8
      for (std::size_t k = 0; k < UL; ++k) {
        const std::size_t j = UL - 1 - k;
        const DivResult qr = hardwareDivide(rem, u[j], d[0]);
        if (q) q[j] = qr.quot;
        rem = qr.rem;
      }
      r[0] = rem;
      return;
    }
  }
  udivremPrepared<UL, DL>(q, r, u, prepareDivisor<DL>(d));
}

namespace detail {

template <std::size_t UL>
constexpr void udivremByLength(std::uint64_t* q, std::uint64_t* r, const std::uint64_t* u,
                               const std::uint64_t* d, std::size_t dlen) {
  switch (dlen) {
    case 1: udivremFixed<UL, 1>(q, r, u, d); return;
    case 2: if constexpr (UL >= 2) udivremFixed<UL, 2>(q, r, u, d); return;
    case 3: if constexpr (UL >= 3) udivremFixed<UL, 3>(q, r, u, d); return;
    default: if constexpr (UL >= 4) udivremFixed<UL, 4>(q, r, u, d); return;
  }
}

}  // namespace detail

// Divides u[0..ulen) by d[0..dlen): q (if not null) gets ulen - dlen + 1 limbs, r gets dlen
// limbs. 1 <= ulen <= 8, 1 <= dlen <= 4, dlen <= ulen, d[dlen - 1] != 0.
constexpr void udivrem(std::uint64_t* q, std::uint64_t* r, const std::uint64_t* u, std::size_t ulen,
                       const std::uint64_t* d, std::size_t dlen) {
  switch (ulen) {
    case 1: detail::udivremByLength<1>(q, r, u, d, dlen); return;
    case 2: detail::udivremByLength<2>(q, r, u, d, dlen); return;
    case 3: detail::udivremByLength<3>(q, r, u, d, dlen); return;
    case 4: detail::udivremByLength<4>(q, r, u, d, dlen); return;
    case 5: detail::udivremByLength<5>(q, r, u, d, dlen); return;
    case 6: detail::udivremByLength<6>(q, r, u, d, dlen); return;
    case 7: detail::udivremByLength<7>(q, r, u, d, dlen); return;
    default: detail::udivremByLength<8>(q, r, u, d, dlen); return;
  }
}

}  // namespace ostrim::u256::arith
