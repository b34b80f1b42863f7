/*
 * Hands out small big-integer constants as references into one struct, which is built whole by
 * whichever accessor is called first; the language makes that initialisation of a local static
 * safe between threads.
 */
#include "common/big.h"

namespace ostrim::common {

namespace {

struct Constants {
  math::BigInt b0{0}, b1{1}, b2{2}, b3{3}, b32{32}, b256{256}, b257{257};
};

const Constants& constants() {
  static const Constants c;
  return c;
}

}  // namespace

const math::BigInt& BigInt0() { return constants().b0; }
const math::BigInt& BigInt1() { return constants().b1; }
const math::BigInt& BigInt2() { return constants().b2; }
const math::BigInt& BigInt3() { return constants().b3; }
const math::BigInt& BigInt32() { return constants().b32; }
const math::BigInt& BigInt256() { return constants().b256; }
const math::BigInt& BigInt257() { return constants().b257; }

}  // namespace ostrim::common
