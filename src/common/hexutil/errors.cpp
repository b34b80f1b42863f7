/*
 * Holds one shared instance of each hexutil decoding error, built on first call, so a caller can
 * test for a particular error by comparing with what its accessor returns. For JSON callers,
 * wrapTypeError swaps such an error for a type error.
 */
#include "common/hexutil/errors.h"

#include "base/format.h"
#include "base/json_decode.h"

namespace ostrim::hexutil {

namespace {

Error decError(std::string text) { return MakeError<DecError>(std::move(text)); }

}  // namespace

const Error& ErrHexEmptyString() {
  static const Error e = decError("empty hex string");
  return e;
}

const Error& ErrHexSyntax() {
  static const Error e = decError("invalid hex string");
  return e;
}

const Error& ErrHexMissingPrefix() {
  static const Error e = decError("hex string without 0x prefix");
  return e;
}

const Error& ErrHexOddLength() {
  static const Error e = decError("hex string of odd length");
  return e;
}

const Error& ErrHexEmptyNumber() {
  static const Error e = decError("hex string \"0x\"");
  return e;
}

const Error& ErrHexLeadingZero() {
  static const Error e = decError("hex number with leading zero digits");
  return e;
}

const Error& ErrHexUint64Range() {
  static const Error e = decError("hex number > 64 bits");
  return e;
}

const Error& ErrHexUintRange() {
  // With an eight-byte unsigned long this gives 64, the same text as ErrHexUint64Range, yet it
  // remains a separate object.
  static const Error e = decError(Sprintf("hex number > %d bits", sizeof(unsigned long) * 8));
  return e;
}

const Error& ErrHexBig256Range() {
  static const Error e = decError("hex number > 256 bits");
  return e;
}

Error wrapTypeError(const Error& err, std::string_view typeName) {
  // The null test comes first because a success value has no object to cast; success then falls
  // through and is returned as it came.
  if (err && dynamic_cast<const DecError*>(err.get()) != nullptr) {
    return NewJsonUnmarshalTypeError(err.message(), std::string(typeName));
  }
  return err;
}

}  // namespace ostrim::hexutil
