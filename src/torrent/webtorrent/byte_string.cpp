/*
 * Carries raw bytes in JSON text by mapping each byte to the code point of the same value, and
 * back. Info hashes take the same decoding plus a length check.
 */
#include "torrent/webtorrent/byte_string.h"

#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"

namespace torrent::webtorrent {

std::string encodeJsonByteString(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(b.size() * 2);
  // Byte 0xE9 becomes U+00E9, two bytes in UTF-8; none needs more, hence the doubled reserve.
  for (const std::uint8_t c : b) ostrim::utf8::AppendRune(out, c);
  return out;
}

ostrim::Result<std::vector<std::uint8_t>> decodeJsonByteString(std::string_view s) {
  std::vector<std::uint8_t> out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    const auto [r, n] = ostrim::utf8::DecodeRune(s, at);
    if (r > 0xFF) return std::unexpected(ostrim::Errorf("rune out of bounds: %v", r));
    out.push_back(static_cast<std::uint8_t>(r));
    at += n;
  }
  return out;
}

ostrim::Result<infohash::T> jsonStringToInfoHash(std::string_view s) {
  auto b = decodeJsonByteString(s);
  if (!b) return std::unexpected(b.error());
  // Checked before the copy, which would otherwise overrun or only partly fill ih.
  if (b->size() != infohash::Size) return std::unexpected(ostrim::Errorf("string decoded to %v bytes", b->size()));
  infohash::T ih;
  std::copy(b->begin(), b->end(), ih.begin());
  return ih;
}

}  // namespace torrent::webtorrent
