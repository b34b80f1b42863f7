/*
 * Converts bytes to and from base32 text by moving bits between groups of five bytes and groups of
 * eight 5-bit characters. Encode and the decode table share one alphabet, so the two directions
 * agree. Decode strips line breaks first, then checks and writes one group at a time, so groups
 * before a failing one are already in dst.
 */
#include "torrent/internal/base32/base32.h"

#include <array>

#include "base/format.h"

namespace torrent::base32 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Entries outside the alphabet stay 0xFF, which no 5-bit value can equal; lower case letters and
// '=' are among them.
constexpr std::array<std::uint8_t, 256> makeDecodeMap() {
  std::array<std::uint8_t, 256> m{};
  for (auto& x : m) x = 0xFF;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) m[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return m;
}
constexpr auto kDecodeMap = makeDecodeMap();

ostrim::Error corrupt(std::size_t at) {
  return ostrim::Errorf("illegal base32 data at input byte %d", at);
}

}  // namespace

// Divides first, so a partial group adds nothing: 16 gives 10, and so does 20.
std::size_t DecodedLen(std::size_t n) { return n / 8 * 5; }

std::string Encode(std::span<const std::uint8_t> src) {
  std::string out;
  std::size_t i = 0;
  while (i < src.size()) {
    std::uint8_t block[5] = {};
    const std::size_t n = std::min<std::size_t>(5, src.size() - i);
    for (std::size_t j = 0; j < n; ++j) block[j] = src[i + j];
    const std::uint64_t bits = (std::uint64_t{block[0]} << 32) | (std::uint64_t{block[1]} << 24) |
                               (std::uint64_t{block[2]} << 16) | (std::uint64_t{block[3]} << 8) |
                               block[4];
    // Characters that carry data, by input bytes in the group. The single byte 0x66 gives values
    // 12 and 24, so "MY" and then six '='.
    static constexpr std::size_t kChars[] = {0, 2, 4, 5, 7, 8};
    const std::size_t chars = kChars[n];
    for (std::size_t j = 0; j < 8; ++j) {
      out.push_back(j < chars ? kAlphabet[(bits >> (35 - 5 * j)) & 31] : '=');
    }
    i += n;
  }
  return out;
}

ostrim::Result<std::size_t> Decode(std::span<std::uint8_t> dst, std::string_view raw) {
  std::string src;
  src.reserve(raw.size());
  for (char c : raw) {
    if (c != '\r' && c != '\n') src.push_back(c);
  }
  const std::size_t olen = src.size();
  std::size_t pos = 0;
  std::size_t n = 0;
  std::size_t dsti = 0;
  bool end = false;
  while (pos < olen && !end) {
    std::uint8_t dbuf[8] = {};
    std::size_t dlen = 8;
    for (std::size_t j = 0; j < 8;) {
      // Input ended inside a group; the error points at the group's first character, counted
      // without line breaks.
      if (pos == olen) return std::unexpected(corrupt(olen - j));
      const unsigned char in = static_cast<unsigned char>(src[pos++]);
      const std::size_t left = olen - pos;
      // Padding is accepted only from the third character and near the end; any other '=' falls
      // through to the table and is rejected.
      if (in == '=' && j >= 2 && left < 8) {
        if (left + j < 8 - 1) return std::unexpected(corrupt(olen));
        for (std::size_t k = 0; k < 8 - 1 - j; ++k) {
          if (left > k && src[pos + k] != '=') return std::unexpected(corrupt(pos + k));
        }
        dlen = j;
        end = true;
        // No whole number of bytes encodes to these lengths: one to four bytes take 2, 4, 5 or 7
        // characters.
        if (dlen == 1 || dlen == 3 || dlen == 6) return std::unexpected(corrupt(pos - 1));
        break;
      }
      dbuf[j] = kDecodeMap[in];
      if (dbuf[j] == 0xFF) return std::unexpected(corrupt(pos - 1));
      ++j;
    }
    static constexpr std::size_t kBytes[] = {0, 0, 1, 0, 2, 3, 0, 4, 5};
    // Checked against the bytes this group really yields, so "MY======" fits a one-byte dst.
    if (dsti + kBytes[dlen] > dst.size()) {
      static const ostrim::Error small = ostrim::NewError("base32: destination too small");
      return std::unexpected(small);
    }
    // Writes the last byte first and falls through to the first, counting each one in n.
    switch (dlen) {
      case 8:
        dst[dsti + 4] = static_cast<std::uint8_t>(dbuf[6] << 5 | dbuf[7]);
        ++n;
        [[fallthrough]];
      case 7:
        dst[dsti + 3] = static_cast<std::uint8_t>(dbuf[4] << 7 | dbuf[5] << 2 | dbuf[6] >> 3);
        ++n;
        [[fallthrough]];
      case 5:
        dst[dsti + 2] = static_cast<std::uint8_t>(dbuf[3] << 4 | dbuf[4] >> 1);
        ++n;
        [[fallthrough]];
      case 4:
        dst[dsti + 1] = static_cast<std::uint8_t>(dbuf[1] << 6 | dbuf[2] << 1 | dbuf[3] >> 4);
        ++n;
        [[fallthrough]];
      case 2:
        dst[dsti + 0] = static_cast<std::uint8_t>(dbuf[0] << 3 | dbuf[1] >> 2);
        ++n;
        break;
      default:
        break;
    }
    dsti += 5;
  }
  return n;
}

}  // namespace torrent::base32
