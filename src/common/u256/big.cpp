/*
 * Moves values between the two integer types as raw 64-bit limbs.
 */
#include "common/u256/big.h"

namespace ostrim::u256 {

std::pair<Int, bool> FromBig(const math::BigInt& b) {
  Int r;
  for (std::size_t i = 0; i < 4; ++i) r.limbs[i] = b.Limb(i);
  const bool overflow = b.LimbCount() > 4;
  // The limbs hold the magnitude, so -1 arrives as 1 and wraps to 2^256 - 1.
  if (b.Sign() < 0) r = -r;
  return {r, overflow};
}

math::BigInt ToBig(const Int& x) { return math::BigInt::FromLimbs(x.limbs); }

}  // namespace ostrim::u256
