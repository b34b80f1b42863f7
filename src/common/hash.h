#pragma once
// A 32-byte word: a Keccak-256 digest or any other 32-byte value.

#include <string_view>
#include <vector>

#include "common/fixed_bytes.h"
#include "common/math/bigint.h"

namespace ostrim::common {

class Hash : public FixedBytes<Hash, 32> {
 public:
  static constexpr std::string_view kTextName = "Hash";
  static constexpr std::string_view kJsonName = "common.Hash";
  static constexpr std::string_view kBadVerbWord = "hash";
  using FixedBytes::FixedBytes;

  std::vector<std::uint8_t> Bytes() const { return Value(); }
  // The non-negative integer whose big-endian bytes these are.
  math::BigInt Big() const;
  // A byte vector of exactly 32 bytes; anything else is an error and leaves the hash as is.
  Error Scan(const ScanSource& src);

  static std::string_view goTypeName() { return "common.Hash"; }
};

// The last 32 bytes of the lenient decoding of text, right-aligned; never fails.
Hash HexToHash(std::string_view text);
// The last 32 bytes of b, right-aligned.
Hash BytesToHash(std::span<const std::uint8_t> b);

}  // namespace ostrim::common

template <>
struct std::hash<ostrim::common::Hash> : ostrim::common::FixedBytesHasher {};
