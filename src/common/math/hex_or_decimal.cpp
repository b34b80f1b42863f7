/*
 * Converts numbers from text through ParseBig256 or ParseUint64 and back to text through Sprintf
 * with %#x. Decimal input therefore comes back as hex: "255" is written as "0xff".
 */
#include "common/math/hex_or_decimal.h"

#include "base/format.h"
#include "common/math/parse.h"

namespace ostrim::math {

namespace {

Error invalidInteger(std::string_view text) {
  return NewError(Sprintf("invalid hex or decimal integer %q", text));
}

}  // namespace

Error HexOrDecimal256::UnmarshalText(std::string_view text) {
  // Empty text parses as zero rather than failing.
  std::optional<BigInt> v = ParseBig256(text);
  if (!v) return invalidInteger(text);
  value_ = std::move(*v);
  return {};
}

std::string HexOrDecimal256::MarshalText() const { return Sprintf("%#x", value_); }

std::string HexOrDecimal256::MarshalText(const HexOrDecimal256* v) {
  return v ? v->MarshalText() : std::string("0x0");
}

Error HexOrDecimal64::UnmarshalText(std::string_view text) {
  const std::optional<std::uint64_t> v = ParseUint64(text);
  if (!v) return invalidInteger(text);
  value_ = *v;
  return {};
}

std::string HexOrDecimal64::MarshalText() const { return Sprintf("%#x", value_); }

}  // namespace ostrim::math
