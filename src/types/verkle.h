#pragma once
// A key and its value as a Verkle header carries them (after the block's proof).

#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

namespace ostrim::types {

struct KeyValuePair {
  std::vector<std::uint8_t> Key;
  std::vector<std::uint8_t> Value;

  static std::string_view goTypeName() { return "verkle.KeyValuePair"; }
  friend bool operator==(const KeyValuePair&, const KeyValuePair&) = default;
};
BOOST_DESCRIBE_STRUCT(KeyValuePair, (), (Key, Value))

}  // namespace ostrim::types
