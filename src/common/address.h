#pragma once
// A 20-byte account address. Its text and JSON forms are lower-case; the mixed-case checksum
// form (EIP-55) is for display only, and readers never check it.

#include <string>
#include <string_view>

#include "common/fixed_bytes.h"
#include "common/hash.h"

namespace ostrim::common {

class Address : public FixedBytes<Address, 20> {
 public:
  static constexpr std::string_view kTextName = "Address";
  static constexpr std::string_view kJsonName = "common.Address";
  static constexpr std::string_view kBadVerbWord = "address";
  using FixedBytes::FixedBytes;

  // The checksum form: "0x" and 40 digits whose letters are upper case where the Keccak-256 of
  // the lower-case digits has a nibble of 8 or more.
  std::string Hex() const;
  std::vector<std::uint8_t> Bytes() const { return Value(); }
  // 12 zero bytes followed by the address.
  common::Hash Hash() const;
  // A byte vector of exactly 20 bytes; anything else is an error and leaves the address as is.
  Error Scan(const ScanSource& src);

  static std::string_view goTypeName() { return "common.Address"; }
};

// The last 20 bytes of the lenient decoding of text, right-aligned; never fails.
Address HexToAddress(std::string_view text);
// The last 20 bytes of b, right-aligned.
Address BytesToAddress(std::span<const std::uint8_t> b);

}  // namespace ostrim::common

template <>
struct std::hash<ostrim::common::Address> : ostrim::common::FixedBytesHasher {};
