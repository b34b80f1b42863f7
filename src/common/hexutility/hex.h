#pragma once
// Hex text to bytes: the lenient readers for built-in constants, and the strict fixed-length
// readers behind the text and JSON forms of the fixed-size types.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ostrim::hexutility {

// Drops one leading "0x"/"0X", completes an odd digit count with a leading "0", then Hex2Bytes.
// Never fails.
std::vector<std::uint8_t> FromHex(std::string_view text);

// Decodes digit pairs from the left and stops silently at the first pair holding a non-hex
// character; a lone last digit is ignored.
std::vector<std::uint8_t> Hex2Bytes(std::string_view text);

// As FromHex but strict: a non-hex character ends the process. For built-in constants only.
std::vector<std::uint8_t> MustDecodeHex(std::string_view text);

// Reads "0x"/"0X" and exactly 2 * out.size() digits into out. Errors, in the order checked:
// ErrHexMissingPrefix, ErrHexOddLength, "hex string has length %d, want %d for %s",
// ErrHexSyntax. out is untouched on error. Empty text is the length error.
Error UnmarshalFixedText(std::string_view typeName, std::string_view input,
                         std::span<std::uint8_t> out);

// The same for the raw bytes of a JSON value, which must be a string (taken without unescaping).
// Decoding defects become JSON type errors naming typeName; the length error passes as it is.
Error UnmarshalFixedJSON(std::string_view typeName, std::string_view input,
                         std::span<std::uint8_t> out);

// Whether raw JSON bytes are a string literal: at least two bytes, quotes at both ends.
bool isString(std::string_view input);

// Appends two lower-case digits per byte.
void appendHexDigits(std::string& out, std::span<const std::uint8_t> b);

// The value of a hex digit of either case, or -1.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool hasHexPrefix(std::string_view s) {
  return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

}  // namespace ostrim::hexutility
