#pragma once
// UTF-8 as Go reads it: a byte that does not start a well-formed sequence (overlong forms,
// surrogates and values above U+10FFFF are not well-formed) stands for one U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ostrim::utf8 {

inline constexpr std::uint32_t RuneError = 0xFFFD;
inline constexpr std::string_view ReplacementChar = "\xEF\xBF\xBD";

// The length of the well-formed sequence at s[at] (1 for ASCII), or 0 when none starts there.
std::size_t SequenceLength(std::string_view s, std::size_t at);

// The rune at s[at] and the bytes it takes; (RuneError, 1) where no well-formed sequence starts.
std::pair<std::uint32_t, std::size_t> DecodeRune(std::string_view s, std::size_t at);

// Appends r encoded; a surrogate or a value above U+10FFFF is written as U+FFFD.
void AppendRune(std::string& out, std::uint32_t r);

// The number of runes in s, each ill-formed byte counting one (Go's utf8.RuneCountInString).
std::size_t RuneCount(std::string_view s);

}  // namespace ostrim::utf8
