#pragma once
// Byte strings whose JSON form is standard padded Base64 (RFC 4648), as Go writes a []byte: the
// seal, proof and key-value fields of the header's JSON form.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ostrim::types {

// Standard alphabet with '=' padding.
std::string Base64Encode(std::span<const std::uint8_t> b);
// Strict standard decoding; line breaks are skipped. Errors read "illegal base64 data at input
// byte %d" with the offset of the first bad byte.
Result<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

class Base64Bytes : public std::vector<std::uint8_t> {
 public:
  using std::vector<std::uint8_t>::vector;
  Base64Bytes() = default;
  Base64Bytes(std::vector<std::uint8_t> v) : std::vector<std::uint8_t>(std::move(v)) {}  // NOLINT

  // A JSON string holding the Base64 text.
  Result<std::string> MarshalJSON() const;
  // A JSON string of Base64 text, or null (which empties it); other JSON kinds are type errors.
  // Unchanged on error.
  Error UnmarshalJSON(std::string_view raw);

  static std::string_view goTypeName() { return "[]uint8"; }
};

}  // namespace ostrim::types
