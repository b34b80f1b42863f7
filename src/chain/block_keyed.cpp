/*
 * Parses block-number keys and builds the error for a refused one.
 */
#include "chain/block_keyed.h"

#include <charconv>

namespace ostrim::chain {

std::optional<std::uint64_t> ParseBlockKey(std::string_view key) {
  if (key.empty()) return std::nullopt;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v, 10);
  // Digits alone can still overflow: 18446744073709551616 is one past the 64-bit maximum and
  // yields no value.
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return v;
}

Error badBlockKeyError(const std::string& key) {
  return NewJsonUnmarshalTypeError("number " + key, "uint64");
}

}  // namespace ostrim::chain
