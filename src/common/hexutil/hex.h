#pragma once
// Strict readers and writers of "0x"-prefixed hex: byte strings and quantities (numbers without
// leading zeros).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "common/math/bigint.h"

namespace ostrim::hexutil {

// Errors in order: ErrHexEmptyString, ErrHexMissingPrefix, then ErrHexSyntax for a non-hex
// character anywhere, else ErrHexOddLength. "0x" alone is the empty string.
Result<std::vector<std::uint8_t>> Decode(std::string_view text);

// Errors in order: ErrHexEmptyString, ErrHexMissingPrefix, ErrHexEmptyNumber, ErrHexLeadingZero,
// then reading from the left the first of ErrHexSyntax and ErrHexUint64Range met.
Result<std::uint64_t> DecodeUint64(std::string_view text);

// "0x" and two lower-case digits per byte.
std::string Encode(std::span<const std::uint8_t> b);
// "0x" and the lower-case digits without leading zeros ("0x0" for 0).
std::string EncodeUint64(std::uint64_t v);
// As EncodeUint64; "-0x" and the digits for a negative integer.
std::string EncodeBig(const math::BigInt& v);

// As hexutility's UnmarshalFixedText, but "0x"/"0X" is optional; errors are hexutil's.
Error UnmarshalFixedUnprefixedText(std::string_view typeName, std::string_view input,
                                   std::span<std::uint8_t> out);

// Hex digits that fill one limb of the big-integer type (16 for 64-bit limbs).
int hexDigitsPerWord();

// Makes the package's error values and hexDigitsPerWord; idempotent and thread-safe. Ends the
// process with "weird big.Word size" if the big-integer limbs are neither 32 nor 64 bits.
void init();

}  // namespace ostrim::hexutil
