/*
 * Turns test literals into byte vectors and back: hex text goes through the infohash codec, plain
 * text is copied byte for byte.
 */
#pragma once
// Byte strings written as hexadecimal in tests; blanks between digits are ignored.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "torrent/types/infohash/infohash.h"

namespace torrent::testing {

inline std::vector<std::uint8_t> FromHex(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  std::vector<std::uint8_t> out(digits.size() / 2);
  auto n = infohash::HexDecode(out, digits);
  // An odd digit count or a failed decode aborts the whole test process, so a mistyped literal
  // never yields shortened data.
  if (!n || digits.size() % 2 != 0) std::abort();
  return out;
}

inline std::string ToHex(std::span<const std::uint8_t> b) { return infohash::HexEncode(b); }

inline std::vector<std::uint8_t> Bytes(std::string_view s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

}  // namespace torrent::testing
