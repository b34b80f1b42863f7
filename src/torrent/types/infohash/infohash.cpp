/*
 * Converts info hashes between 20 raw bytes and hexadecimal text, and computes them with nettle's
 * SHA-1. String, MarshalText and goFormat go through HexEncode; FromHexString and UnmarshalText go
 * through HexDecode, which also works alone on other lengths.
 */
#include "torrent/types/infohash/infohash.h"

#include <nettle/sha1.h>

namespace torrent::infohash {

namespace {

constexpr char kHex[] = "0123456789abcdef";

int fromHexChar(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ostrim::Error invalidByte(unsigned char c) {
  return ostrim::Errorf("encoding/hex: invalid byte: %#U", static_cast<std::int32_t>(c));
}

}  // namespace

std::string HexEncode(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(b.size() * 2);
  for (std::uint8_t x : b) {
    out.push_back(kHex[x >> 4]);
    out.push_back(kHex[x & 15]);
  }
  return out;
}

ostrim::Result<std::size_t> HexDecode(std::span<std::uint8_t> dst, std::string_view src) {
  std::size_t i = 0;
  // Stops at the last full pair or when dst is full. For "4aF" the first pass writes 0x4A; i is
  // then 2, F has no partner, and the odd-length error follows.
  for (; i + 1 < src.size() && i / 2 < dst.size(); i += 2) {
    const int a = fromHexChar(static_cast<unsigned char>(src[i]));
    if (a < 0) return std::unexpected(invalidByte(static_cast<unsigned char>(src[i])));
    const int b = fromHexChar(static_cast<unsigned char>(src[i + 1]));
    if (b < 0) return std::unexpected(invalidByte(static_cast<unsigned char>(src[i + 1])));
    dst[i / 2] = static_cast<std::uint8_t>(a << 4 | b);
  }
  if (src.size() % 2 == 1) {
    // The lone last character is still checked first, as Go does.
    if (fromHexChar(static_cast<unsigned char>(src[i])) < 0) {
      return std::unexpected(invalidByte(static_cast<unsigned char>(src[i])));
    }
    static const ostrim::Error odd = ostrim::NewError("encoding/hex: odd length hex string");
    return std::unexpected(odd);
  }
  return i / 2;
}

std::string T::String() const { return HexEncode(*this); }

std::vector<std::uint8_t> T::MarshalText() const {
  const std::string s = String();
  return {s.begin(), s.end()};
}

ostrim::Error T::FromHexString(std::string_view s) {
  // With exactly 40 characters, HexDecode fills all 20 bytes and cannot meet an odd length. An
  // invalid digit later in the text leaves the bytes before it already overwritten.
  if (s.size() != 2 * Size) return ostrim::Errorf("hash hex string has bad length: %d", s.size());
  auto n = HexDecode(*this, s);
  if (!n) return n.error();
  return {};
}

ostrim::Error T::UnmarshalText(std::span<const std::uint8_t> text) {
  return FromHexString(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

void goFormat(ostrim::FmtState& s, const T& h) { s.write(h.String()); }

T HashBytes(std::span<const std::uint8_t> b) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, b.size(), b.data());
  T out;
  // A SHA-1 digest is 20 bytes, the same as Size, so this fills out completely; its contents are
  // not defined before this call.
  sha1_digest(&ctx, out.size(), out.data());
  return out;
}

T HashBytes(std::string_view b) {
  return HashBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

}  // namespace torrent::infohash
