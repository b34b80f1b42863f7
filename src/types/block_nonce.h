#pragma once
// The 8-byte proof-of-work nonce of a block header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::types {

class BlockNonce {
 public:
  static constexpr std::size_t kLength = 8;

  constexpr BlockNonce() = default;
  constexpr explicit BlockNonce(const std::array<std::uint8_t, kLength>& b) : bytes_(b) {}

  // The bytes read as a big-endian unsigned number.
  std::uint64_t Uint64() const;

  // "0x" and 16 lower-case digits.
  std::string MarshalText() const;
  // Exactly that form ("0x"/"0X", digits of either case); unchanged on error.
  Error UnmarshalText(std::string_view text);

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kLength; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  std::span<const std::uint8_t, kLength> span() const { return bytes_; }

  static std::string_view goTypeName() { return "types.BlockNonce"; }
  friend bool operator==(const BlockNonce&, const BlockNonce&) = default;

 private:
  std::array<std::uint8_t, kLength> bytes_{};
};

// The nonce holding i big-endian.
BlockNonce EncodeNonce(std::uint64_t i);

}  // namespace ostrim::types
