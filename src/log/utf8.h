#pragma once
// UTF-8 decoding as Go ranges over a string: an invalid byte is one U+FFFD.

#include <cstddef>
#include <string_view>

namespace ostrim::log {

inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Length of the valid multi-byte sequence at the start of s (which starts with a byte >= 0x80),
// or 0 when it is invalid (bad lead byte, bad continuation, overlong form, surrogate, > U+10FFFF).
std::size_t validUtf8Len(std::string_view s);

}  // namespace ostrim::log
