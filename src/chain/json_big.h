#pragma once
// An arbitrary-precision integer with the JSON form the node's configuration files use: a bare
// JSON number of any size, read and written digit for digit (never through a double).

#include <string>
#include <string_view>

#include "base/error.h"
#include "common/math/bigint.h"

namespace ostrim::chain {

class JsonBigInt : public math::BigInt {
 public:
  using math::BigInt::BigInt;
  JsonBigInt() = default;
  JsonBigInt(const math::BigInt& v) : math::BigInt(v) {}             // NOLINT: same value
  JsonBigInt(math::BigInt&& v) noexcept : math::BigInt(std::move(v)) {}  // NOLINT

  // The raw bytes of a JSON value: an integer literal, optionally negative. "null" leaves the
  // value as it is; anything else (a fraction, an exponent, a string) is an error that quotes
  // the input.
  Error UnmarshalJSON(std::string_view raw);
  // The decimal digits.
  Result<std::string> MarshalJSON() const;
};

}  // namespace ostrim::chain
