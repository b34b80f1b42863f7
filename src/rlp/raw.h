#pragma once
// RawValue: bytes that already hold one or more complete encodings, written as they are.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ostrim::rlp {

class RawValue : public std::vector<std::uint8_t> {
 public:
  using std::vector<std::uint8_t>::vector;
  RawValue() = default;
  RawValue(std::vector<std::uint8_t> v) : std::vector<std::uint8_t>(std::move(v)) {}  // NOLINT
  explicit RawValue(std::span<const std::uint8_t> b)
      : std::vector<std::uint8_t>(b.begin(), b.end()) {}

  static std::string_view goTypeName() { return "rlp.RawValue"; }
};

}  // namespace ostrim::rlp
