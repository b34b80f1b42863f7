#pragma once
// The BN254 base field Fp and its tower Fp2, Fp6, Fp12 as plain data, with the operations that
// need no Montgomery product. Elements are kept in Montgomery form (a * 2^256 mod p), always fully
// reduced, so equal elements have equal limbs.
//
// Everything that takes a Montgomery product lives in engine.inc, which is compiled once per
// multiplication form; nothing here may use an instruction that not every x86-64 processor has.

#include <cstdint>
#include <span>

#include "base/error.h"

namespace ostrim::crypto::bn256 {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

// Four 64-bit limbs, least significant first.
struct gfP {
  u64 limb[4];
  friend bool operator==(const gfP&, const gfP&) = default;
};

// x * i + y, with i^2 = -1.
struct gfP2 {
  gfP x, y;
  friend bool operator==(const gfP2&, const gfP2&) = default;
};

// x * tau^2 + y * tau + z, with tau^3 = xi = i + 9.
struct gfP6 {
  gfP2 x, y, z;
  friend bool operator==(const gfP6&, const gfP6&) = default;
};

// x * omega + y, with omega^2 = tau.
struct gfP12 {
  gfP6 x, y;
  friend bool operator==(const gfP12&, const gfP12&) = default;
};

// Jacobian coordinates: the affine point is (x / z^2, y / z^3); z = 0 is the point at infinity.
struct curvePoint {
  gfP x, y, z, t;
};
struct twistPoint {
  gfP2 x, y, z, t;
};

inline constexpr gfP P = {{0x3c208c16d87cfd47, 0x97816a916871ca8d, 0xb85045b68181585d, 0x30644e72e131a029}};
// -p^-1 mod 2^256; Montgomery reduction one limb at a time needs only its lowest limb.
inline constexpr gfP np = {{0x87d20782e4866389, 0x9ede7d651eca6ac9, 0xd8afcbd01833da80, 0xf57a22b791888c6b}};
inline constexpr gfP r2 = {{0xf32cfc5b538afa89, 0xb5e71911d44501fb, 0x47ab1eff0a417ff6, 0x06d89f71cab8351f}};
inline constexpr gfP r3 = {{0xb1cd6dafda1530df, 0x62f210e6a7283db6, 0xef7f0b0c0ada0afb, 0x20fd6e902d592544}};
// R^-1 mod p as a plain number.
inline constexpr gfP rN1 = {{0xed84884a014afa37, 0xeb2022850278edf8, 0xcf63e9cfb74492d9, 0x2e67157159e5c639}};

// The Montgomery forms of 0 and 1.
inline constexpr gfP gfpZero = {{0, 0, 0, 0}};
inline constexpr gfP gfpOne = {{0xd35d438dc58f0d9d, 0x0a78eb28f5c70b3d, 0x666ea36f7879462c, 0x0e0a77c19a07df2f}};

namespace detail {

inline u64 addc(u64 a, u64 b, u64& carry) {
  const u128 t = static_cast<u128>(a) + b + carry;
  carry = static_cast<u64>(t >> 64);
  return static_cast<u64>(t);
}

inline u64 subb(u64 a, u64 b, u64& borrow) {
  const u128 t = static_cast<u128>(a) - b - borrow;
  borrow = static_cast<u64>(t >> 64) & 1;
  return static_cast<u64>(t);
}

// c = (mask ? a : b), limb by limb, without a branch on the mask.
[[gnu::always_inline]] inline void select(gfP& c, u64 mask, const gfP& a, const gfP& b) {
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) c.limb[i] = (a.limb[i] & mask) | (b.limb[i] & ~mask);
}

}  // namespace detail

// Both operands are below p < 2^254, so the sum never leaves four limbs.
[[gnu::always_inline]] inline void gfpAdd(gfP& c, const gfP& a, const gfP& b) {
#if defined(__x86_64__)
  // The compiler turns the portable carry chains into loops through memory; these are the
  // straight-line chains of add-with-carry and conditional moves they stand for.
  u64 s0 = a.limb[0], s1 = a.limb[1], s2 = a.limb[2], s3 = a.limb[3];
  u64 d0, d1, d2, d3;
  __asm__(
      "addq %[b0], %[s0]\n\t"
      "adcq %[b1], %[s1]\n\t"
      "adcq %[b2], %[s2]\n\t"
      "adcq %[b3], %[s3]\n\t"
      "movq %[s0], %[d0]\n\t"
      "movq %[s1], %[d1]\n\t"
      "movq %[s2], %[d2]\n\t"
      "movq %[s3], %[d3]\n\t"
      "subq %[p0], %[d0]\n\t"
      "sbbq %[p1], %[d1]\n\t"
      "sbbq %[p2], %[d2]\n\t"
      "sbbq %[p3], %[d3]\n\t"
      "cmovncq %[d0], %[s0]\n\t"
      "cmovncq %[d1], %[s1]\n\t"
      "cmovncq %[d2], %[s2]\n\t"
      "cmovncq %[d3], %[s3]\n\t"
      : [s0] "+&r"(s0), [s1] "+&r"(s1), [s2] "+&r"(s2), [s3] "+&r"(s3), [d0] "=&r"(d0),
        [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3)
      : [b0] "m"(b.limb[0]), [b1] "m"(b.limb[1]), [b2] "m"(b.limb[2]), [b3] "m"(b.limb[3]),
        [p0] "m"(P.limb[0]), [p1] "m"(P.limb[1]), [p2] "m"(P.limb[2]), [p3] "m"(P.limb[3])
      : "cc");
  c.limb[0] = s0;
  c.limb[1] = s1;
  c.limb[2] = s2;
  c.limb[3] = s3;
#else
  gfP s, d;
  u64 carry = 0, borrow = 0;
  for (int i = 0; i < 4; ++i) s.limb[i] = detail::addc(a.limb[i], b.limb[i], carry);
  for (int i = 0; i < 4; ++i) d.limb[i] = detail::subb(s.limb[i], P.limb[i], borrow);
  detail::select(c, -borrow, s, d);
#endif
}

[[gnu::always_inline]] inline void gfpSub(gfP& c, const gfP& a, const gfP& b) {
#if defined(__x86_64__)
  u64 d0 = a.limb[0], d1 = a.limb[1], d2 = a.limb[2], d3 = a.limb[3];
  u64 t0 = P.limb[0], t1 = P.limb[1], t2 = P.limb[2], t3 = P.limb[3];
  u64 mask;
  __asm__(
      "subq %[b0], %[d0]\n\t"
      "sbbq %[b1], %[d1]\n\t"
      "sbbq %[b2], %[d2]\n\t"
      "sbbq %[b3], %[d3]\n\t"
      "sbbq %[m], %[m]\n\t"
      "andq %[m], %[t0]\n\t"
      "andq %[m], %[t1]\n\t"
      "andq %[m], %[t2]\n\t"
      "andq %[m], %[t3]\n\t"
      "addq %[t0], %[d0]\n\t"
      "adcq %[t1], %[d1]\n\t"
      "adcq %[t2], %[d2]\n\t"
      "adcq %[t3], %[d3]\n\t"
      : [d0] "+&r"(d0), [d1] "+&r"(d1), [d2] "+&r"(d2), [d3] "+&r"(d3), [t0] "+&r"(t0),
        [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [m] "=&r"(mask)
      : [b0] "m"(b.limb[0]), [b1] "m"(b.limb[1]), [b2] "m"(b.limb[2]), [b3] "m"(b.limb[3])
      : "cc");
  c.limb[0] = d0;
  c.limb[1] = d1;
  c.limb[2] = d2;
  c.limb[3] = d3;
#else
  gfP d;
  u64 borrow = 0, carry = 0;
  for (int i = 0; i < 4; ++i) d.limb[i] = detail::subb(a.limb[i], b.limb[i], borrow);
  const u64 mask = -borrow;
  for (int i = 0; i < 4; ++i) c.limb[i] = detail::addc(d.limb[i], P.limb[i] & mask, carry);
#endif
}

// 0 - a: p - a, and 0 (never p) for a = 0.
[[gnu::always_inline]] inline void gfpNeg(gfP& c, const gfP& a) {
  constexpr gfP zero = {{0, 0, 0, 0}};
  gfpSub(c, zero, a);
}

inline void gfpDouble(gfP& c, const gfP& a) { gfpAdd(c, a, a); }

namespace detail {

// c = v mod p for a five-limb v below 10p. v / 2^248 over 49 (p / 2^248 is 48.39...) falls short
// of v / p by less than 1.15, so after subtracting that many p one conditional subtraction is left.
[[gnu::always_inline]] inline void reduceBelow10P(gfP& c, const u64 (&v)[5]) {
  const u64 q = ((v[4] << 8) | (v[3] >> 56)) / 49;
  gfP r, d;
  u64 carry = 0, borrow = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const u128 qp = static_cast<u128>(q) * P.limb[i] + carry;
    carry = static_cast<u64>(qp >> 64);
    r.limb[i] = subb(v[i], static_cast<u64>(qp), borrow);
  }
  borrow = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) d.limb[i] = subb(r.limb[i], P.limb[i], borrow);
  select(c, -borrow, r, d);
}

// v = 9 a + b as five limbs; for a, b below p, v is below 10p.
[[gnu::always_inline]] inline void nineTimesPlus(u64 (&v)[5], const gfP& a, const gfP& b) {
  u64 carry = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const u128 t = static_cast<u128>(a.limb[i]) * 9 + b.limb[i] + carry;
    v[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  v[4] = carry;
}

}  // namespace detail

inline bool isZero(const gfP& a) { return (a.limb[0] | a.limb[1] | a.limb[2] | a.limb[3]) == 0; }
inline bool isZero(const gfP2& a) { return isZero(a.x) && isZero(a.y); }

// Reads the first 32 bytes of in (at least 32 must be there) as a big-endian number, left plain,
// not Montgomery-encoded. Fails when it is not below p.
Error Unmarshal(gfP& e, std::span<const std::uint8_t> in);
// Writes a plain (already decoded) element as 32 big-endian bytes.
void marshalPlain(std::span<std::uint8_t, 32> out, const gfP& plain);

const Error& errCoordinateExceedsModulus();  // "bn256: coordinate exceeds modulus"
const Error& errCoordinateEqualsModulus();   // "bn256: coordinate equals modulus"

}  // namespace ostrim::crypto::bn256
