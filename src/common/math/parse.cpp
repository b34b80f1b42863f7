/*
 * Reads hex or decimal text into a bounded BigInt or a uint64, and raises integers to powers. Both
 * parsers pick the base from the prefix and report bad or oversized input as an empty optional.
 */
#include "common/math/parse.h"

namespace ostrim::math {

namespace {

__extension__ typedef unsigned __int128 u128;

bool hasHexPrefix(std::string_view s) {
  return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

int digitIn(char c, int base) {
  int v = 99;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

std::optional<BigInt> ParseBig256(std::string_view text) {
  if (text.empty()) return BigInt();
  const bool hex = hasHexPrefix(text);
  const std::string_view number = hex ? text.substr(2) : text;
  // More significant digits than 2^256 - 1 has fail whatever they are, so a long text is refused
  // before the (superlinear) conversion rather than after it.
  std::string_view digits = number;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  while (!digits.empty() && digits[0] == '0') digits.remove_prefix(1);
  // 2^256 - 1 takes 64 hex or 78 decimal digits. This is only a first filter: 78 nines pass it and
  // are refused by the BitLen test below.
  if (digits.size() > (hex ? 64u : 78u)) return std::nullopt;
  std::optional<BigInt> v = BigInt::FromString(number, hex ? 16 : 10);
  if (!v || v->BitLen() > 256) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> ParseUint64(std::string_view text) {
  if (text.empty()) return std::uint64_t{0};
  int base = 10;
  if (hasHexPrefix(text)) {
    base = 16;
    text.remove_prefix(2);
  }
  // Only a bare prefix such as "0x" is empty at this point.
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    const int d = digitIn(c, base);
    if (d < 0) return std::nullopt;
    // The largest step, (2^64 - 1) * 16 + 15, needs 68 bits, so the 128-bit sum cannot wrap and
    // overflow shows in its high half.
    const u128 next = static_cast<u128>(v) * static_cast<unsigned>(base) +
                                   static_cast<unsigned>(d);
    if (next >> 64) return std::nullopt;
    v = static_cast<std::uint64_t>(next);
  }
  return v;
}

BigInt BigPow(std::int64_t a, std::int64_t b) {
  if (b <= 0) return BigInt(1);
  return BigInt(a).Pow(static_cast<std::uint64_t>(b));
}

}  // namespace ostrim::math
