#pragma once
// The hex decoding errors of hexutility. They are compared by identity, not by text.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::hexutility {

// A decoding defect with a fixed text; JSON readers turn it into a JSON type error.
class DecError final : public ErrorImpl {
 public:
  explicit DecError(std::string msg) : msg_(std::move(msg)) {}
  std::string message() const override { return msg_; }

 private:
  std::string msg_;
};

const Error& ErrHexSyntax();         // "invalid hex string"
const Error& ErrHexMissingPrefix();  // "hex string without 0x prefix"
const Error& ErrHexOddLength();      // "hex string of odd length"

// A character that is not a hex digit, as the plain hex decoder reports it:
// "encoding/hex: invalid byte: U+0067 'g'".
class InvalidByteError final : public ErrorImpl {
 public:
  explicit InvalidByteError(std::uint8_t byte) : byte_(byte) {}
  std::string message() const override;
  std::uint8_t byte() const { return byte_; }

 private:
  std::uint8_t byte_;
};

// A DecError anywhere in err's chain becomes a JSON type error naming typeName; any other error
// passes unchanged.
Error wrapTypeError(const Error& err, std::string_view typeName);

// The error for JSON input that is not a string.
Error errNonString(std::string_view typeName);

}  // namespace ostrim::hexutility
