/*
 * Validates, decodes, encodes and counts UTF-8 text without shared state. DecodeRune and RuneCount
 * both take their step from SequenceLength, so they agree on where runes begin, and both move one
 * byte past an ill-formed start, which keeps a loop over a string advancing.
 */
#include "base/utf8.h"

namespace ostrim::utf8 {

// The lead byte fixes the length and the range of the second byte; later bytes need 80 to BF.
// s[at] is read unchecked, so at must be below s.size().
std::size_t SequenceLength(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char c = byte(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // no overlong forms
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The length test comes first so that byte(1) is not read past the end: a lone E2 as last byte
  // needs three and gives 0.
  if (at + n > s.size() || byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return n;
}

std::pair<std::uint32_t, std::size_t> DecodeRune(std::string_view s, std::size_t at) {
  const std::size_t n = SequenceLength(s, at);
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + k])); };
  switch (n) {
    case 1: return {b(0), 1};
    // C3 A9 gives 0x03 << 6 = 0xC0, or-ed with 0x29 to make U+00E9.
    case 2: return {((b(0) & 0x1F) << 6) | (b(1) & 0x3F), 2};
    case 3: return {((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
    case 4:
      return {((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F), 4};
    default: return {RuneError, 1};
  }
}

void AppendRune(std::string& out, std::uint32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = RuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    // U+20AC is written as E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::size_t RuneCount(std::string_view s) {
  std::size_t runes = 0;
  for (std::size_t i = 0; i < s.size(); ++runes) {
    const std::size_t n = SequenceLength(s, i);
    i += n == 0 ? 1 : n;
  }
  return runes;
}

}  // namespace ostrim::utf8
