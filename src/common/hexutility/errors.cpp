/*
 * Supplies hexutility's decoding errors: the fixed ones as shared instances created on first call,
 * and the message for a single bad byte. For JSON callers, wrapTypeError converts the fixed kind.
 */
#include "common/hexutility/errors.h"

#include "base/format.h"
#include "base/json_decode.h"

namespace ostrim::hexutility {

const Error& ErrHexSyntax() {
  static const Error e = MakeError<DecError>("invalid hex string");
  return e;
}

const Error& ErrHexMissingPrefix() {
  static const Error e = MakeError<DecError>("hex string without 0x prefix");
  return e;
}

const Error& ErrHexOddLength() {
  static const Error e = MakeError<DecError>("hex string of odd length");
  return e;
}

std::string InvalidByteError::message() const {
  // The byte is printed as the code point of equal number, so 0xc3 from a UTF-8 sequence appears
  // as U+00C3, not as the character it belonged to.
  return Sprintf("encoding/hex: invalid byte: %#U", static_cast<std::int32_t>(byte_));
}

Error wrapTypeError(const Error& err, std::string_view typeName) {
  if (const DecError* dec = As<DecError>(err)) {
    return NewJsonUnmarshalTypeError(dec->message(), std::string(typeName));
  }
  return err;
}

Error errNonString(std::string_view typeName) {
  return NewJsonUnmarshalTypeError("non-string", std::string(typeName));
}

}  // namespace ostrim::hexutility
