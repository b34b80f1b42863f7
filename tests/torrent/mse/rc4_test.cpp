/*
 * Checks the RC4 cipher against published keystream rows and then against itself. Encrypting zeros
 * exposes the raw keystream, which is compared at each offset in two ways: after skipping to it
 * and after producing everything before it. A last test encrypts in uneven pieces and decrypts in
 * one call with a second cipher of the same key.
 */
#include <gtest/gtest.h>

#include <vector>

#include "test_bytes.h"
#include "torrent/mse/rc4.h"

namespace torrent::mse {
namespace {

using testing::FromHex;
using testing::ToHex;

// RFC 6229, keystream rows of 16 bytes at the given offsets.
struct Row {
  // Key and expected bytes are in hex; the offset counts keystream bytes from the start.
  const char* key;
  std::size_t offset;
  const char* stream;
};

constexpr Row kRows[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 1008, "45129048e6a0ed0b56b490338f078da5"},
    {"0102030405", 1024, "30abbcc7c20b01609f23ee2d5f6bb7df"},
    {"0102030405", 1520, "3294f744d8f9790507e70f62e5bbceea"},
    {"0102030405", 4080, "068326a2118416d21f9d04b2cd1ca050"},
    {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 1024, "bdf0324e6083dcc6d3cedd3ca8c53c16"},
    {"0102030405060708090a0b0c0d0e0f10", 1536, "ffa0b514647ec04f6306b892ae661181"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
     "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1024,
     "7fec5bfd9f9b89ce6548309092d7e958"},
    {"c109163908ebe51debb46227c6cc8b37641910833222772a", 16, "c135eee237a85465ff97dc03924f45ce"},
    {"c109163908ebe51debb46227c6cc8b37641910833222772a", 1024, "f5854cdb76c889e3ad63354e5f7275e3"},
};

TEST(Rc4, AgreesWithRfc6229) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.key) + " @" + std::to_string(r.offset));
    const auto key = FromHex(r.key);
    // Skipping the keystream and producing it must land in the same place.
    Rc4 skipping(key);
    // For the rows at offset 0 this must leave the cipher as it was.
    skipping.Discard(r.offset);
    std::vector<std::uint8_t> row(16);
    skipping.XorInPlace(row);
    EXPECT_EQ(ToHex(row), r.stream);

    Rc4 whole(key);
    // For offset 4096 this is a single call over 4112 bytes, of which the last 16 are compared.
    std::vector<std::uint8_t> all(r.offset + 16);
    whole.XorInPlace(all);
    EXPECT_EQ(ToHex(std::span(all).subspan(r.offset)), r.stream);
  }
}

TEST(Rc4, DecryptsWhatItEncrypted) {
  const auto key = FromHex("00112233445566778899aabbccddeeff00112233");
  // Two ciphers, because using one moves its keystream on and the same one could not decrypt from
  // the start.
  Rc4 enc(key), dec(key);
  std::vector<std::uint8_t> text(3000);
  // The cast keeps the low eight bits: i = 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> sealed(text.size());
  // In pieces of unequal size: the keystream continues across calls.
  enc.XorKeyStream(std::span(sealed).first(1), std::span(text).first(1));
  // Carries on at keystream byte 1. Had the call started the keystream afresh, the single
  // decrypting pass below would not restore the text.
  enc.XorKeyStream(std::span(sealed).subspan(1), std::span(text).subspan(1));
  EXPECT_NE(sealed, text);
  dec.XorInPlace(sealed);
  EXPECT_EQ(sealed, text);
}

}  // namespace
}  // namespace torrent::mse
