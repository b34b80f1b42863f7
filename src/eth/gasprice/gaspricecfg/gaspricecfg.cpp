/*
 * Holds the two default prices as function-local statics, each made on its first call and shared
 * afterwards; init() merely forces both into being.
 */
#include "eth/gasprice/gaspricecfg/gaspricecfg.h"

namespace ostrim::eth::gasprice::gaspricecfg {

const BigPtr& DefaultIgnorePrice() {
  static const BigPtr v = std::make_shared<const math::BigInt>(2);
  return v;
}

const BigPtr& DefaultMaxPrice() {
  static const BigPtr v = std::make_shared<const math::BigInt>(500'000'000'000);
  return v;
}

void init() {
  DefaultIgnorePrice();
  DefaultMaxPrice();
}

}  // namespace ostrim::eth::gasprice::gaspricecfg
