#pragma once
// Overflow-checked 64-bit arithmetic for gas computations: the wrapped result always comes with
// an exact overflow flag.

#include <cstdint>
#include <utility>

namespace ostrim::math {

namespace safe_detail {
__extension__ typedef unsigned __int128 u128;
}

// x + y modulo 2^64, and whether the true sum needed a 65th bit.
constexpr std::pair<std::uint64_t, bool> SafeAdd(std::uint64_t x, std::uint64_t y) {
  const std::uint64_t sum = x + y;
  return {sum, sum < x};
}

// x * y modulo 2^64, and whether the high half of the 128-bit product is non-zero.
constexpr std::pair<std::uint64_t, bool> SafeMul(std::uint64_t x, std::uint64_t y) {
  const safe_detail::u128 p = static_cast<safe_detail::u128>(x) * y;
  return {static_cast<std::uint64_t>(p), (p >> 64) != 0};
}

}  // namespace ostrim::math
