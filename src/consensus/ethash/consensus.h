#pragma once
// The proof-of-work engine's fixed values: block rewards by fork and the big-integer constants
// its difficulty rules use.

#include "common/math/bigint.h"
#include "common/u256/int.h"

namespace ostrim::consensus::ethash {

// Block rewards in wei: Frontier (5 ether), Byzantium (EIP-649, 3 ether), Constantinople
// (EIP-1234, 2 ether).
inline constexpr u256::Int RewardFrontier{5000000000000000000ull};
inline constexpr u256::Int RewardByzantium{3000000000000000000ull};
inline constexpr u256::Int RewardConstantinople{2000000000000000000ull};

// Blocks per step of the difficulty bomb (100000).
const math::BigInt& expDiffPeriod();
const math::BigInt& big1();
const math::BigInt& big2();
const math::BigInt& big9();
const math::BigInt& big10();
const math::BigInt& bigMinus99();

// 2^256.
const math::BigInt& Two256();

// Makes the constants and the difficulty calculators; idempotent and thread-safe. Each constant
// is also made on first use.
void init();

}  // namespace ostrim::consensus::ethash
