#pragma once
// The comparisons every fork rule is made of.

#include <cstdint>
#include <optional>

#include "chain/json_big.h"

namespace ostrim::chain {

// An optional fork block or fork time; absent means the fork never happens.
using ForkValue = std::optional<JsonBigInt>;

// Whether the fork is active at n: present and, taken as the low 64 bits of its magnitude, at
// most n. A fork at 0 is active from the first block.
bool isForked(const ForkValue& fork, std::uint64_t n);

// Both absent, or both present and equal.
bool numEqual(const ForkValue& a, const ForkValue& b);

}  // namespace ostrim::chain
