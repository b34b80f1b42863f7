#pragma once
// Byte-string helpers shared across the node.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ostrim::common {

// The lenient hex readers of hexutility, for built-in constants: never fail.
std::vector<std::uint8_t> FromHex(std::string_view text);
std::vector<std::uint8_t> Hex2Bytes(std::string_view text);

// A new copy; an absent input stays absent.
std::optional<std::vector<std::uint8_t>> CopyBytes(
    const std::optional<std::vector<std::uint8_t>>& b);
std::vector<std::uint8_t> CopyBytes(std::span<const std::uint8_t> b);

// Exactly l bytes: b followed by zeros when shorter; b itself, unshortened, otherwise.
std::vector<std::uint8_t> RightPadBytes(std::vector<std::uint8_t> b, std::size_t l);
std::vector<std::uint8_t> RightPadBytes(std::span<const std::uint8_t> b, std::size_t l);

}  // namespace ostrim::common
