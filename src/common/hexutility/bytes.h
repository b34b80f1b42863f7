#pragma once
// A byte string whose text and JSON forms are "0x" followed by two lower-case digits per byte.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ostrim {
class FmtState;
}

namespace ostrim::hexutility {

class Bytes : public std::vector<std::uint8_t> {
 public:
  using std::vector<std::uint8_t>::vector;
  Bytes() = default;
  Bytes(std::vector<std::uint8_t> v) : std::vector<std::uint8_t>(std::move(v)) {}  // NOLINT
  explicit Bytes(std::span<const std::uint8_t> b) : std::vector<std::uint8_t>(b.begin(), b.end()) {}

  // "0x" and the digits; "0x" for the empty string.
  std::string MarshalText() const;
  std::string String() const { return MarshalText(); }

  // Empty text gives the empty string. Errors: ErrHexMissingPrefix, ErrHexOddLength, then an
  // InvalidByteError naming the first bad character. The value is replaced only on success.
  Error UnmarshalText(std::string_view text);
  // The raw bytes of a JSON value: a string, read as UnmarshalText reads its content.
  Error UnmarshalJSON(std::string_view input);

  static std::string_view goTypeName() { return "hexutility.Bytes"; }
};

// As Go prints a byte slice with a String method: %v %s %q %x %X show the text form, %d the byte
// values, %#v the Go syntax of the slice.
void goFormat(FmtState& s, const Bytes& b);

}  // namespace ostrim::hexutility
