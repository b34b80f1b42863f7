#pragma once
// Fixed protocol values: the DAO fork's block marking and refund contract, the beacon-roots
// contract, and the proof-of-work difficulty bounds.

#include <array>
#include <cstdint>

#include "common/address.h"
#include "common/math/bigint.h"
#include "params/hex_constants.h"

namespace ostrim::params {

// The extra data ("dao-hard-fork") blocks from the DAO fork block on must carry ...
inline constexpr std::array<std::uint8_t, 13> DAOForkBlockExtra =
    detail::hexBytes<13>("0x64616f2d686172642d666f726b");
// ... for this many blocks.
inline constexpr std::uint64_t DAOForkExtraRange = 10;

// Where the DAO fork moves the drained accounts' balances.
inline constexpr common::Address DAORefundContract{
    detail::hexBytes<20>("0xbf4ed7b27f1d666546e30d74d50d173d20bca754")};

// The beacon-roots contract of EIP-4788.
inline constexpr common::Address BeaconRootsAddress{
    detail::hexBytes<20>("0x000F3df6D732807Ef1319fB7B8bB8522d0Beac02")};

// The bound divisor of a proof-of-work difficulty step (2048).
const math::BigInt& DifficultyBoundDivisor();
// The smallest proof-of-work difficulty (131072).
const math::BigInt& MinimumDifficulty();

}  // namespace ostrim::params
