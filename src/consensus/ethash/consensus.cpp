/*
 * Keeps the big integers of the difficulty rules in function-local statics, each built once and
 * shared by const reference; init builds them all up front.
 */
#include "consensus/ethash/consensus.h"

namespace ostrim::consensus::ethash {

const math::BigInt& expDiffPeriod() {
  static const math::BigInt v(100000);
  return v;
}
const math::BigInt& big1() {
  static const math::BigInt v(1);
  return v;
}
const math::BigInt& big2() {
  static const math::BigInt v(2);
  return v;
}
const math::BigInt& big9() {
  static const math::BigInt v(9);
  return v;
}
const math::BigInt& big10() {
  static const math::BigInt v(10);
  return v;
}
const math::BigInt& bigMinus99() {
  static const math::BigInt v(-99);
  return v;
}
const math::BigInt& Two256() {
  // This needs 257 bits, one more than u256::Int has, hence the BigInt.
  static const math::BigInt v = math::BigInt(1).Lsh(256);
  return v;
}

void init() {
  expDiffPeriod();
  big1();
  big2();
  big9();
  big10();
  bigMinus99();
  Two256();
}

}  // namespace ostrim::consensus::ethash
