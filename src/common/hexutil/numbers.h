#pragma once
// Numbers whose text and JSON forms are hex quantities: "0x" and lower-case digits without
// leading zeros ("0x0" for zero).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "common/math/bigint.h"

namespace ostrim {
class FmtState;
}

namespace ostrim::hexutil {

// An arbitrary-precision integer; the text reader takes at most 256 bits.
class Big {
 public:
  Big() = default;
  explicit Big(math::BigInt v) : v_(std::move(v)) {}

  const math::BigInt& ToInt() const { return v_; }
  math::BigInt& ToInt() { return v_; }
  // Low 64 bits of the magnitude.
  std::uint64_t Uint64() const { return v_.Uint64(); }

  std::string MarshalText() const;
  std::string String() const { return MarshalText(); }
  // Empty text is 0. Errors: ErrHexMissingPrefix, ErrHexEmptyNumber, ErrHexLeadingZero,
  // ErrHexBig256Range (more than 64 digits), ErrHexSyntax. The value is unchanged on error.
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view input);

  static std::string_view goTypeName() { return "*hexutil.Big"; }
  friend bool operator==(const Big&, const Big&) = default;

 private:
  math::BigInt v_;
};

class Uint64 {
 public:
  constexpr Uint64() = default;
  constexpr explicit Uint64(std::uint64_t v) : v_(v) {}
  constexpr std::uint64_t value() const { return v_; }

  std::string MarshalText() const;
  std::string String() const { return MarshalText(); }
  // Empty text is 0. Errors: ErrHexMissingPrefix, ErrHexEmptyNumber, ErrHexLeadingZero,
  // ErrHexUint64Range (more than 16 digits), ErrHexSyntax. The value is unchanged on error.
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view input);

  static std::string_view goTypeName() { return "hexutil.Uint64"; }
  friend constexpr auto operator<=>(const Uint64&, const Uint64&) = default;

 private:
  std::uint64_t v_ = 0;
};

// The platform's unsigned integer (64 bits wide here); range errors are ErrHexUintRange.
class Uint {
 public:
  constexpr Uint() = default;
  constexpr explicit Uint(std::uint64_t v) : v_(v) {}
  constexpr std::uint64_t value() const { return v_; }

  std::string MarshalText() const;
  std::string String() const { return MarshalText(); }
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view input);

  static std::string_view goTypeName() { return "hexutil.Uint"; }
  friend constexpr auto operator<=>(const Uint&, const Uint&) = default;

 private:
  std::uint64_t v_ = 0;
};

// The text forms for %v %s %q %x %X, the number itself for the integer verbs, as Go prints a
// numeric type with a String method.
void goFormat(FmtState& s, const Uint64& v);
void goFormat(FmtState& s, const Uint& v);

}  // namespace ostrim::hexutil
