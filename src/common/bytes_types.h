#pragma once
// Fixed-size blobs of the consensus layer: domain types and fork versions (4 bytes), BLS public
// keys (48), and larger values (64, 96: a BLS signature).

#include <string_view>

#include "common/fixed_bytes.h"

namespace ostrim::common {

class Bytes4 : public FixedBytes<Bytes4, 4> {
 public:
  static constexpr std::string_view kTextName = "Bytes4";
  static constexpr std::string_view kJsonName = "common.Bytes4";
  static constexpr std::string_view kBadVerbWord = "hash";
  using FixedBytes::FixedBytes;
  static std::string_view goTypeName() { return "common.Bytes4"; }
};

class Bytes48 : public FixedBytes<Bytes48, 48> {
 public:
  static constexpr std::string_view kTextName = "Bytes48";
  static constexpr std::string_view kJsonName = "common.Bytes48";
  static constexpr std::string_view kBadVerbWord = "hash";
  using FixedBytes::FixedBytes;
  static std::string_view goTypeName() { return "common.Bytes48"; }
};

class Bytes64 : public FixedBytes<Bytes64, 64> {
 public:
  static constexpr std::string_view kTextName = "Bytes64";
  static constexpr std::string_view kJsonName = "common.Bytes64";
  static constexpr std::string_view kBadVerbWord = "hash";
  using FixedBytes::FixedBytes;
  static std::string_view goTypeName() { return "common.Bytes64"; }
};

class Bytes96 : public FixedBytes<Bytes96, 96> {
 public:
  // Its text decoder calls it by what it holds.
  static constexpr std::string_view kTextName = "BLSSignature";
  static constexpr std::string_view kJsonName = "common.Bytes96";
  static constexpr std::string_view kBadVerbWord = "hash";
  using FixedBytes::FixedBytes;
  static std::string_view goTypeName() { return "common.Bytes96"; }
};

}  // namespace ostrim::common
