#pragma once
// The field tower, the curve, the twist and the pairing, compiled once per multiplication form of
// the base field. A form is a table of entry points; all forms compute identical limbs, and the
// package picks the fastest the processor offers once at start.

#include <cstdint>
#include <span>

#include "crypto/bn256/gfp.h"

namespace ostrim::crypto::bn256 {

struct Form {
  const char* name;

  void (*gfpMul)(gfP& c, const gfP& a, const gfP& b);
  void (*gfpInvert)(gfP& e, const gfP& f);

  void (*gfp2Mul)(gfP2& c, const gfP2& a, const gfP2& b);
  void (*gfp2Square)(gfP2& c, const gfP2& a);
  void (*gfp2Invert)(gfP2& c, const gfP2& a);
  void (*gfp2MulXi)(gfP2& c, const gfP2& a);  // c = a (i + 9)
  void (*gfp6Mul)(gfP6& c, const gfP6& a, const gfP6& b);
  void (*gfp6Square)(gfP6& c, const gfP6& a);
  void (*gfp6Invert)(gfP6& c, const gfP6& a);
  void (*gfp12Mul)(gfP12& c, const gfP12& a, const gfP12& b);
  void (*gfp12Square)(gfP12& c, const gfP12& a);
  void (*gfp12Invert)(gfP12& c, const gfP12& a);
  void (*gfp12Frobenius)(gfP12& c, const gfP12& a);
  void (*gfp12FrobeniusP2)(gfP12& c, const gfP12& a);
  // power: limbs, least significant first.
  void (*gfp12Exp)(gfP12& c, const gfP12& a, std::span<const u64> power);

  bool (*curveIsOnCurve)(curvePoint& a);
  void (*curveAdd)(curvePoint& c, const curvePoint& a, const curvePoint& b);
  void (*curveDouble)(curvePoint& c, const curvePoint& a);
  // c = k0 a + k1 phi(a), where phi(x, y) = (beta x, y) is multiplication by lambda: the two
  // halves of a GLV split of k = k0 + k1 lambda (mod r), each below 2^192.
  void (*curveMulGLV)(curvePoint& c, const curvePoint& a, const u64 (&k0)[3], const u64 (&k1)[3]);
  void (*curveMakeAffine)(curvePoint& a);

  bool (*twistIsOnCurve)(twistPoint& a);
  void (*twistAdd)(twistPoint& c, const twistPoint& a, const twistPoint& b);
  void (*twistMul)(twistPoint& c, const twistPoint& a, std::span<const u64> k);
  void (*twistMakeAffine)(twistPoint& a);

  void (*miller)(gfP12& ret, const twistPoint& q, const curvePoint& p);
  void (*finalExponentiation)(gfP12& c, const gfP12& f);
  // Whether the product of the pairings of the pairs is one; points at infinity are skipped.
  bool (*pairingCheck)(std::span<const curvePoint* const> a, std::span<const twistPoint* const> b);
};

const Form& portableForm();
// The BMI2 and ADX form; nullptr where it cannot run (another architecture, or a processor
// without BMI2 and ADX).
const Form* adxForm();
// The fastest form this processor can run, chosen once.
const Form& activeForm();

}  // namespace ostrim::crypto::bn256
