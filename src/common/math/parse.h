#pragma once
// Numbers that configuration files may write in hexadecimal ("0x"/"0X") or decimal.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/math/bigint.h"

namespace ostrim::math {

// Empty text is 0. "0x"/"0X" and at least one hex digit after it read as base 16, anything else
// as base 10; one optional sign, no blanks or separators; the magnitude may use up to 256 bits.
std::optional<BigInt> ParseBig256(std::string_view text);

// Empty text is 0. The same two bases, digits only (no sign), at most 2^64 - 1.
std::optional<std::uint64_t> ParseUint64(std::string_view text);

// a^b; 1 when b <= 0.
BigInt BigPow(std::int64_t a, std::int64_t b);

}  // namespace ostrim::math
