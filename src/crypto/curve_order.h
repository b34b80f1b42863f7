#pragma once
// The order n of the secp256k1 group and its half, for key and signature range checks.

#include "common/math/bigint.h"
#include "common/u256/int.h"

namespace ostrim::crypto {

// n, from its SEC 2 hex text.
inline constexpr u256::Int curveOrderN =
    *u256::Int::FromHex("0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
// n / 2, truncated.
inline constexpr u256::Int halfCurveOrderN = curveOrderN / u256::Int(2);

// The library's copies of the same two values.
inline constexpr u256::Int libCurveOrderN = curveOrderN;
inline constexpr u256::Int libHalfCurveOrderN = libCurveOrderN >> 1;

// n as a big integer; made once.
const math::BigInt& curveOrderNBig();

// Makes curveOrderNBig and the Keccak pools; idempotent and thread-safe. Runs after
// hexutil::init, math::init and common::init.
void init();

}  // namespace ostrim::crypto
