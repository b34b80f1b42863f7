#pragma once
// The info hash: the SHA-1 of a torrent's bencoded info dictionary, which names the torrent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/format.h"

namespace torrent::infohash {

inline constexpr std::size_t Size = 20;

struct T : std::array<std::uint8_t, Size> {
  // 40 lower-case hexadecimal digits.
  std::string String() const;
  std::string HexString() const { return String(); }
  std::vector<std::uint8_t> MarshalText() const;
  // A new 20-byte copy.
  std::vector<std::uint8_t> Bytes() const { return {begin(), end()}; }
  // The raw bytes as text.
  std::string AsString() const { return std::string(begin(), end()); }
  // Parses exactly 40 hexadecimal digits (either case) into this hash.
  ostrim::Error FromHexString(std::string_view s);
  ostrim::Error UnmarshalText(std::span<const std::uint8_t> text);

  static std::string_view goTypeName() { return "infohash.T"; }
};

// Hex digits whatever the verb.
void goFormat(ostrim::FmtState& s, const T& h);

// The SHA-1 of b.
T HashBytes(std::span<const std::uint8_t> b);
T HashBytes(std::string_view b);

// Decodes hexadecimal text into dst as Go's encoding/hex does: pairs are written as they are
// decoded, an invalid character fails with "encoding/hex: invalid byte: %#U" and an odd length
// with "encoding/hex: odd length hex string". Gives the bytes written.
ostrim::Result<std::size_t> HexDecode(std::span<std::uint8_t> dst, std::string_view src);
std::string HexEncode(std::span<const std::uint8_t> b);

}  // namespace torrent::infohash

template <>
struct std::hash<torrent::infohash::T> {
  std::size_t operator()(const torrent::infohash::T& h) const noexcept {
    std::size_t v = 0;
    for (std::size_t i = 0; i < sizeof v; ++i) v = (v << 8) | h[i];
    return v;
  }
};
