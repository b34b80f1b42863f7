/*
 * Splits a scalar k into two shorter components and packs their bits into digits for a joint
 * multiplication. decompose projects k onto the basis from curveLattice, using round for the
 * quotients, and Multi interleaves the result. The constants are function-local statics parsed
 * from decimal text on first use, so half may call Order without depending on initialisation
 * order.
 */
#include "crypto/bn256/lattice.h"

#include <algorithm>

#include "base/fatal.h"

namespace ostrim::crypto::bn256 {
namespace {

math::BigInt bigFromString(const char* s) {
  auto v = math::BigInt::FromString(s, 10);
  if (!v) fatalf("bn256: malformed built-in constant %q", s);
  return *v;
}

}  // namespace

const math::BigInt& bigU() {
  static const math::BigInt v = bigFromString("4965661367192848881");
  return v;
}

const math::BigInt& Order() {
  static const math::BigInt v =
      bigFromString("21888242871839275222246405745257275088548364400416034343698204186575808495617");
  return v;
}

const math::BigInt& half() {
  static const math::BigInt v = Order().Rsh(1);
  return v;
}

const lattice& curveLattice() {
  // The numbers belong together: inverse holds -vectors[1][1] and vectors[0][1], which divided by
  // det solve c0 * vectors[0] + c1 * vectors[1] = (k, 0). Changing one means recomputing the rest.
  static const lattice l{
      {
          {bigFromString("147946756881789319000765030803803410728"),
           bigFromString("147946756881789319010696353538189108491")},
          {bigFromString("147946756881789319020627676272574806254"),
           bigFromString("-147946756881789318990833708069417712965")},
      },
      {bigFromString("147946756881789318990833708069417712965"),
       bigFromString("147946756881789319010696353538189108491")},
      bigFromString("43776485743678550444492811490514550177096728800832068687396408373151616991234"),
  };
  return l;
}

void round(math::BigInt& num, const math::BigInt& denom) {
  // Taken before num is overwritten with the quotient.
  const math::BigInt rem = num.Mod(denom);
  num = num.Div(denom);
  if (rem.Cmp(half()) > 0) num += math::BigInt(1);
}

std::vector<math::BigInt> lattice::decompose(const math::BigInt& k) const {
  const std::size_t n = inverse.size();
  std::vector<math::BigInt> c(n);
  for (std::size_t i = 0; i < n; ++i) {
    c[i] = k * inverse[i];
    round(c[i], det);
  }
  std::vector<math::BigInt> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    math::BigInt sum;
    for (std::size_t j = 0; j < n; ++j) sum += c[j] * vectors[j][i];
    // Adding the first basis vector twice leaves k0 + k1 lambda unchanged mod r but lifts both
    // components above zero; k = 0 yields twice that vector.
    out[i] = -sum + vectors[0][i] + vectors[0][i];
  }
  out[0] += k;
  return out;
}

std::vector<std::uint8_t> lattice::Multi(const math::BigInt& k) const {
  const std::vector<math::BigInt> parts = decompose(k);
  std::size_t maxLen = 0;
  for (const auto& part : parts) maxLen = std::max(maxLen, part.BitLen());
  std::vector<std::uint8_t> digits(maxLen, 0);
  for (std::size_t j = 0; j < parts.size(); ++j) {
    for (std::size_t i = 0; i < maxLen; ++i) {
      // Components 5 and 3 give the digits 3, 2, 1, lowest bit first.
      if (parts[j].Bit(i)) digits[i] |= static_cast<std::uint8_t>(1u << j);
    }
  }
  return digits;
}

}  // namespace ostrim::crypto::bn256
