#pragma once
// The BN254 curve pair (alt_bn128 of the Ethereum precompiles) and its optimal ate pairing:
//   G1: y^2 = x^3 + 3 over Fp, prime order r, every curve point in it;
//   G2: the order-r points of the twist y^2 = x^3 + 3 / (i + 9) over Fp2;
//   GT: the order-r subgroup of Fp12*, the pairing's target.
// Values are plain and caller-owned; any number of threads may work on distinct values at once.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/error.h"
#include "common/math/bigint.h"
#include "crypto/bn256/gfp.h"

namespace ostrim::crypto::bn256 {

class G1 {
 public:
  // Absent until the value is first written; an absent point reads as the point at infinity.
  std::optional<curvePoint> p;

  // Decodes x then y, each 32 bytes big-endian and below p; 64 zero bytes are the point at
  // infinity. Returns the bytes after the 64 read. After a failure the value must not be used.
  Result<std::span<const std::uint8_t>> Unmarshal(std::span<const std::uint8_t> m);
  // 64 bytes, x then y; 64 zero bytes for infinity. Normalises the stored point in place.
  std::array<std::uint8_t, 64> Marshal();

  G1& Add(const G1& a, const G1& b);
  // k a for any k >= 0 (reduced modulo r, which does not change the point).
  G1& ScalarMult(const G1& a, const math::BigInt& k);
  G1& ScalarBaseMult(const math::BigInt& k);
  G1& Neg(const G1& a);
};

class G2 {
 public:
  std::optional<twistPoint> p;

  // Decodes x then y, each Fp2 coordinate as its coefficient of i first, then its real part, each
  // 32 bytes big-endian and below p; 128 zero bytes are the point at infinity. A finite point
  // must lie on the twist and in the order-r subgroup.
  Result<std::span<const std::uint8_t>> Unmarshal(std::span<const std::uint8_t> m);
  // 128 bytes in the decoder's layout. Normalises the stored point in place.
  std::array<std::uint8_t, 128> Marshal();

  G2& Add(const G2& a, const G2& b);
  // k a by double-and-add (k >= 0, not reduced).
  G2& ScalarMult(const G2& a, const math::BigInt& k);
  G2& ScalarBaseMult(const math::BigInt& k);
};

class GT {
 public:
  gfP12 p{};

  GT& Add(const GT& a, const GT& b);  // the group law, written additively: a * b in Fp12
  GT& ScalarMult(const GT& a, const math::BigInt& k);
  GT& Neg(const GT& a);  // the inverse
  bool IsOne() const;
  friend bool operator==(const GT& a, const GT& b) { return a.p == b.p; }
};

// The optimal ate pairing of one pair.
GT Pair(const G1& a, const G2& b);

// Whether the product of the pairings e(a[i], b[i]) is one. Pairs with a point at infinity add
// nothing; two empty lists give true; lists of different lengths give false.
bool PairingCheck(std::span<const G1> a, std::span<const G2> b);

// The group order r.
const math::BigInt& Order();

const Error& errNotEnoughData();   // "bn256: not enough data"
const Error& errMalformedPoint();  // "bn256: malformed point"

// Makes the big-integer constants and picks the field multiplication form from the processor's
// features; idempotent and thread-safe. Runs after cpu::init and math::init.
void init();

}  // namespace ostrim::crypto::bn256
