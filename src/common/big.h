#pragma once
// Shared read-only big-integer constants. Each is one object, made on first use or by init(),
// that no code may change: copy it before modifying.

#include "common/math/bigint.h"

namespace ostrim::common {

const math::BigInt& BigInt0();
const math::BigInt& BigInt1();
const math::BigInt& BigInt2();
const math::BigInt& BigInt3();
const math::BigInt& BigInt32();
const math::BigInt& BigInt256();
const math::BigInt& BigInt257();

}  // namespace ostrim::common
