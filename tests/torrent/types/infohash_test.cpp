#include <gtest/gtest.h>

#include "torrent/types/infohash/infohash.h"

namespace torrent::infohash {
namespace {

T counting() {
  T h;
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i);
  return h;
}

TEST(InfoHash, TextForms) {
  const T h = counting();
  EXPECT_EQ(h.String(), "000102030405060708090a0b0c0d0e0f10111213");
  EXPECT_EQ(h.HexString(), h.String());
  const std::string hex = h.String();
  EXPECT_EQ(ostrim::Sprintf("%v|%s|%x|%d", h, h, h, h), hex + "|" + hex + "|" + hex + "|" + hex);
  const auto text = h.MarshalText();
  EXPECT_EQ(std::string(text.begin(), text.end()), h.String());
  EXPECT_EQ(h.AsString().size(), 20u);
  T parsed;
  ASSERT_FALSE(parsed.FromHexString("000102030405060708090A0B0C0D0E0F10111213"));
  EXPECT_EQ(parsed, h);
  T viaText;
  ASSERT_FALSE(viaText.UnmarshalText(text));
  EXPECT_EQ(viaText, h);
}

TEST(InfoHash, BadHex) {
  T h;
  EXPECT_EQ(h.FromHexString(std::string(39, 'a')).message(), "hash hex string has bad length: 39");
  EXPECT_EQ(h.FromHexString(std::string(41, 'a')).message(), "hash hex string has bad length: 41");
  EXPECT_EQ(h.FromHexString("g" + std::string(39, '0')).message(),
            "encoding/hex: invalid byte: U+0067 'g'");
  // Bytes before the bad character are already written.
  T partial{};
  EXPECT_TRUE(partial.FromHexString("ff" + std::string(36, '0') + "zz"));
  EXPECT_EQ(partial[0], 0xff);
}

TEST(InfoHash, HashBytes) {
  EXPECT_EQ(HashBytes(std::string_view()).String(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(HashBytes(std::string_view("abc")).String(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace torrent::infohash
