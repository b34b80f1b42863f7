#pragma once
// Conversions between the consensus layer's fixed-size byte values and integers.

#include <array>
#include <cstdint>

#include "common/bytes_types.h"

namespace ostrim::cl::utils {

// The four bytes of v, most significant first (the form fork versions are compared in).
constexpr common::Bytes4 Uint32ToBytes4(std::uint32_t v) {
  return common::Bytes4(std::array<std::uint8_t, 4>{
      static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
      static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// The inverse of Uint32ToBytes4.
constexpr std::uint32_t Bytes4ToUint32(const common::Bytes4& b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

}  // namespace ostrim::cl::utils
