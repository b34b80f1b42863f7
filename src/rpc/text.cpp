/*
 * Trims white space by decoding UTF-8 at both ends of a view, and parses decimal numbers.
 * trimSpace walks forward with runeAt and backward with spaceBefore, which calls runeAt at growing
 * distances from the end. The result points into the caller's text and must not outlive it.
 */
#include "rpc/text.h"

#include <charconv>

namespace ostrim::rpc {
namespace {

bool isSpaceRune(std::uint32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The rune starting at s[i] and its length; length 0 when s[i] starts no well-formed rune of
// interest (ASCII, or a two- or three-byte sequence).
std::pair<std::uint32_t, std::size_t> runeAt(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](std::size_t k) {
    return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  if ((b0 & 0xE0) == 0xC0 && cont(i + 1)) {
    // The bytes C2 A0 give 0x02 << 6 | 0x20 = 0xA0, the no-break space.
    return {(b0 & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu), 2};
  }
  if ((b0 & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
    return {(b0 & 0x0Fu) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6 |
                (static_cast<unsigned char>(s[i + 2]) & 0x3Fu),
            3};
  }
  return {0, 0};
}

// Length of the space rune ending at s[end-1], or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    const auto [r, n] = runeAt(s, end - len);
    // The rune must reach exactly to end. For E3 80 80 (U+3000), lengths 1 and 2 land on
    // continuation bytes and give n = 0; length 3 matches.
    if (n == len) return isSpaceRune(r) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const auto [r, n] = runeAt(s, start);
    if (n == 0 || !isSpaceRune(r)) break;
    start += n;
  }
  std::size_t end = s.size();
  // Stopping at start keeps the length from going negative: blank text gives an empty view.
  while (end > start) {
    const std::size_t n = spaceBefore(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(start, end - start);
}

std::optional<std::uint64_t> parseDecimalUint64(std::string_view s) {
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // from_chars stops at the first non-digit, so the test of p rejects "12x"; 18446744073709551616
  // overflows and is rejected through ec.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace ostrim::rpc
