/*
 * Converts between 32 big-endian bytes and the four limbs of a plain field element, reversing the
 * limb order both ways and rejecting values not below the modulus.
 */
#include "crypto/bn256/gfp.h"

namespace ostrim::crypto::bn256 {

const Error& errCoordinateExceedsModulus() {
  static const Error e = NewError("bn256: coordinate exceeds modulus");
  return e;
}

const Error& errCoordinateEqualsModulus() {
  static const Error e = NewError("bn256: coordinate equals modulus");
  return e;
}

Error Unmarshal(gfP& e, std::span<const std::uint8_t> in) {
  for (int w = 0; w < 4; ++w) {
    u64 v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | in[8 * w + i];
    e.limb[3 - w] = v;
  }
  // The highest differing limb decides the comparison; if all four match, the value is exactly p.
  for (int i = 3; i >= 0; --i) {
    if (e.limb[i] < P.limb[i]) return {};
    if (e.limb[i] > P.limb[i]) return errCoordinateExceedsModulus();
  }
  return errCoordinateEqualsModulus();
}

void marshalPlain(std::span<std::uint8_t, 32> out, const gfP& plain) {
  for (int w = 0; w < 4; ++w) {
    const u64 v = plain.limb[3 - w];
    for (int i = 0; i < 8; ++i) out[8 * w + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
  }
}

}  // namespace ostrim::crypto::bn256
