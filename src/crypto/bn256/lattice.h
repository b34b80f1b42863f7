#pragma once
// Splitting a G1 scalar k into two halves k0 + k1 lambda = k (mod r), where multiplication by
// lambda is the cheap endomorphism (x, y) -> (beta x, y), by Babai rounding in a short basis.

#include <cstdint>
#include <vector>

#include "common/math/bigint.h"

namespace ostrim::crypto::bn256 {

struct lattice {
  std::vector<std::vector<math::BigInt>> vectors;
  std::vector<math::BigInt> inverse;
  math::BigInt det;

  // For 0 <= k < 2^256 both components are non-negative and at most 129 bits long.
  std::vector<math::BigInt> decompose(const math::BigInt& k) const;
  // The components interleaved bit by bit: digit i has bit j set when bit i of component j is.
  std::vector<std::uint8_t> Multi(const math::BigInt& k) const;
};

// num = num / denom rounded: the Euclidean quotient, plus one when the remainder exceeds half.
void round(math::BigInt& num, const math::BigInt& denom);

// The basis of the G1 endomorphism.
const lattice& curveLattice();
// u, r and r / 2 (rounded down).
const math::BigInt& bigU();
const math::BigInt& Order();
const math::BigInt& half();

}  // namespace ostrim::crypto::bn256
