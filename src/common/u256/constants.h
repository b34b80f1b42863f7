#pragma once
// Shared 256-bit constants. They are compile-time values, so no start-up step makes them.

#include "common/u256/int.h"

namespace ostrim::u256 {

inline constexpr Int U256Const0{0};
inline constexpr Int U256Const1{1};
inline constexpr Int U256Const2{2};
inline constexpr Int U256Const4{4};
inline constexpr Int U256Const8{8};
inline constexpr Int U256Const27{27};
inline constexpr Int U256Const28{28};
inline constexpr Int U256Const32{32};
inline constexpr Int U256Const35{35};
inline constexpr Int U256Const100{100};

}  // namespace ostrim::u256
