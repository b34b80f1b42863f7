/*
 * Each accessor returns its own static object, made thread-safely on first call, so a curve's
 * address is stable and can serve as its identity.
 */
#include "crypto/primitives/elliptic.h"

#include <nettle/ecc-curve.h>

namespace ostrim::crypto::primitives {

const Curve& P256() {
  static const Curve curve{"P-256", 256, nettle_get_secp_256r1()};
  return curve;
}

const Curve& P384() {
  static const Curve curve{"P-384", 384, nettle_get_secp_384r1()};
  return curve;
}

const Curve& P521() {
  static const Curve curve{"P-521", 521, nettle_get_secp_521r1()};
  return curve;
}

}  // namespace ostrim::crypto::primitives
