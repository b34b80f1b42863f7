/*
 * Converts the constant n to a big integer once and prepares it with the Keccak pools.
 */
#include "crypto/curve_order.h"

#include "common/u256/big.h"
#include "crypto/cryptopool/pools.h"

namespace ostrim::crypto {

const math::BigInt& curveOrderNBig() {
  static const math::BigInt n = u256::ToBig(curveOrderN);
  return n;
}

void init() {
  cryptopool::init();
  (void)curveOrderNBig();
}

}  // namespace ostrim::crypto
