#pragma once
// The hex decoding errors of hexutil: their own values, distinct from hexutility's even where the
// texts agree, and compared by identity.

#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::hexutil {

class DecError final : public ErrorImpl {
 public:
  explicit DecError(std::string msg) : msg_(std::move(msg)) {}
  std::string message() const override { return msg_; }

 private:
  std::string msg_;
};

const Error& ErrHexEmptyString();    // "empty hex string"
const Error& ErrHexSyntax();         // "invalid hex string"
const Error& ErrHexMissingPrefix();  // "hex string without 0x prefix"
const Error& ErrHexOddLength();      // "hex string of odd length"
const Error& ErrHexEmptyNumber();    // "hex string \"0x\""
const Error& ErrHexLeadingZero();    // "hex number with leading zero digits"
const Error& ErrHexUint64Range();    // "hex number > 64 bits"
const Error& ErrHexUintRange();      // "hex number > 64 bits", a different value
const Error& ErrHexBig256Range();    // "hex number > 256 bits"

// Only a DecError itself (not one wrapped in another error) becomes a JSON type error naming
// typeName; anything else passes unchanged.
Error wrapTypeError(const Error& err, std::string_view typeName);

}  // namespace ostrim::hexutil
