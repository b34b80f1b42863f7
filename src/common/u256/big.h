#pragma once
// Conversions between 256-bit words and arbitrary-precision integers.

#include <utility>

#include "common/math/bigint.h"
#include "common/u256/int.h"

namespace ostrim::u256 {

// b modulo 2^256 (a negative b in two's complement), and whether |b| needed more than 256 bits.
std::pair<Int, bool> FromBig(const math::BigInt& b);

// The non-negative integer with the word's value.
math::BigInt ToBig(const Int& x);

}  // namespace ostrim::u256
