#pragma once
// Small text helpers of the block-number readers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrim::rpc {

// s without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

// Decimal digits only (no sign, no blanks), fitting in 64 bits.
std::optional<std::uint64_t> parseDecimalUint64(std::string_view s);

}  // namespace ostrim::rpc
