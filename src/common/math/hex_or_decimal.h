#pragma once
// Numbers read from text in "0x" hex or decimal and always written as "0x" hex (the balance and
// nonce of genesis accounts).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "common/math/bigint.h"

namespace ostrim::math {

class HexOrDecimal256 {
 public:
  HexOrDecimal256() = default;
  explicit HexOrDecimal256(BigInt v) : value_(std::move(v)) {}

  const BigInt& value() const { return value_; }
  BigInt& value() { return value_; }

  // On failure the value is unchanged and the error names the input.
  Error UnmarshalText(std::string_view text);
  // "0x" and lower-case digits ("0x0", "-0x.." for a negative value).
  std::string MarshalText() const;
  // The text form of a value held by reference: an absent value writes "0x0".
  static std::string MarshalText(const HexOrDecimal256* v);

  static std::string_view goTypeName() { return "*math.HexOrDecimal256"; }
  friend bool operator==(const HexOrDecimal256&, const HexOrDecimal256&) = default;

 private:
  BigInt value_;
};

class HexOrDecimal64 {
 public:
  constexpr HexOrDecimal64() = default;
  constexpr explicit HexOrDecimal64(std::uint64_t v) : value_(v) {}

  constexpr std::uint64_t value() const { return value_; }

  Error UnmarshalText(std::string_view text);
  std::string MarshalText() const;

  static std::string_view goTypeName() { return "math.HexOrDecimal64"; }
  friend bool operator==(const HexOrDecimal64&, const HexOrDecimal64&) = default;

 private:
  std::uint64_t value_ = 0;
};

}  // namespace ostrim::math
