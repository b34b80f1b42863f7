#pragma once
// Fixed values of the ABI codec, made once on first use (or by init()) and read-only after.

#include <re2/re2.h>

#include <array>
#include <cstdint>

#include "common/math/bigint.h"

namespace ostrim::accounts::abi {

// The selector of the standard revert reason, Error(string): 08 c3 79 a0.
const std::array<std::uint8_t, 4>& revertSelector();

// An ABI type name: base name, then an optional size and an optional "x" second size
// ("uint256", "fixed128x18").
const RE2& typeRegex();

// (1 << 256) - 1 and (1 << 255) - 1.
const math::BigInt& MaxUint256();
const math::BigInt& MaxInt256();

// Makes every value above; idempotent. Needs the common big-integer constants and the Keccak
// hasher pool.
void init();

}  // namespace ostrim::accounts::abi
