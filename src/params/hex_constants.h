#pragma once
// Fixed-size values written as hex text in the source and checked by the compiler.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrim::params::detail {

consteval std::uint8_t hexNibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  throw "not a hex digit";  // makes the constant ill-formed
}

// "0x" and exactly 2N digits.
template <std::size_t N, std::size_t L>
consteval std::array<std::uint8_t, N> hexBytes(const char (&text)[L]) {
  static_assert(L == 2 * N + 3, "hex text must be \"0x\" and two digits per byte");
  if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) throw "missing 0x";
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = static_cast<std::uint8_t>(hexNibble(text[2 + 2 * i]) << 4 |
                                       hexNibble(text[3 + 2 * i]));
  }
  return out;
}

}  // namespace ostrim::params::detail
