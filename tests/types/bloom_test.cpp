/*
 * Checks a 2048-bit bloom filter held in 256 bytes: which bits an item sets, membership tests, and
 * the conversions from bytes and to and from hex text and a big integer. The byte order ties these
 * together, since byte 0 is the most significant in each form.
 */
#include "types/bloom.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "test_util.h"

namespace ostrim::types {
namespace {

using testing::unhex;

int bitsSet(const Bloom& b) {
  int n = 0;
  for (std::size_t i = 0; i < b.size(); ++i) n += std::popcount(b[i]);
  return n;
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(BloomTest, NewBloomIsZero) {
  const Bloom b;
  EXPECT_EQ(bitsSet(b), 0);
  EXPECT_FALSE(b.Test(bytes("anything")));
  EXPECT_TRUE(b.Big().IsZero());
}

// The bits of the empty input, worked out by hand from its public Keccak-256
// c5d24601 86f7...: 0xc5d2 & 0x7ff = 1490 -> byte 69, mask 1 << (0xd2 & 7); 0x4601 & 0x7ff =
// 1537 -> byte 63, mask 1 << 1; 0x86f7 & 0x7ff = 1783 -> byte 33, mask 1 << 7.
TEST(BloomTest, BitsFollowTheDigestPrefix) {
  std::vector<std::uint8_t> hashbuf(32);
  // Bit n lies in byte 255 - n / 8, as the array is big-endian: 1490 / 8 = 186 gives byte 69.
  const auto bits = bloomValues({}, hashbuf);
  EXPECT_EQ(bits[0], (BloomBit{69, 0x04}));
  EXPECT_EQ(bits[1], (BloomBit{63, 0x02}));
  EXPECT_EQ(bits[2], (BloomBit{33, 0x80}));
  // The whole scratch receives the digest's first bytes.
  EXPECT_EQ(hashbuf, unhex("c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"));

  Bloom b;
  b.Add({});
  EXPECT_EQ(b[69], 0x04);
  EXPECT_EQ(b[63], 0x02);
  EXPECT_EQ(b[33], 0x80);
  EXPECT_EQ(bitsSet(b), 3);
}

TEST(BloomTest, AddedItemsTestPositive) {
  Bloom b;
  // The last item is 32 zero bytes, which needs the counted constructor.
  const std::vector<std::string> items = {"0x00000000219ab540356cbb839cbe05303d7705fa", "topic",
                                          "another topic", std::string(32, '\0')};
  int before = 0;
  for (const std::string& item : items) {
    b.Add(bytes(item));
    const int after = bitsSet(b);
    // An item sets three bits at most, fewer where they coincide with each other or with bits
    // already set.
    EXPECT_GE(after - before, 0);
    EXPECT_LE(after - before, 3);
    before = after;
  }
  for (const std::string& item : items) EXPECT_TRUE(b.Test(bytes(item))) << item;

  Bloom one;
  one.Add(bytes("topic"));
  EXPECT_GE(bitsSet(one), 1);
  EXPECT_LE(bitsSet(one), 3);
  // A single item leaves almost every other item's bits clear.
  int positives = 0;
  // False positives are possible, hence a bound and not zero; the hash is fixed, so the count is
  // the same on each run.
  for (int i = 0; i < 100; ++i) positives += one.Test(bytes("other " + std::to_string(i)));
  EXPECT_LT(positives, 5);
}

TEST(BloomTest, SetBytesIsRightAligned) {
  Bloom b;
  // The filler shows which bytes SetBytes leaves alone: ten bytes go to 246..255 and the front is
  // not cleared.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = 0xEE;
  const std::vector<std::uint8_t> d = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  b.SetBytes(d);
  for (std::size_t i = 0; i < 246; ++i) ASSERT_EQ(b[i], 0xEE) << i;
  for (std::size_t i = 246; i < 256; ++i) EXPECT_EQ(b[i], d[i - 246]) << i;

  const std::vector<std::uint8_t> full(256, 0x11);
  b.SetBytes(full);
  EXPECT_EQ(b.Bytes(), full);
}

TEST(BloomDeathTest, SetBytesRefusesMoreThan256Bytes) {
  // The statement runs in a child process, which must exit with status 2 and print the message to
  // stderr.
  EXPECT_EXIT(
      {
        Bloom b;
        b.SetBytes(std::vector<std::uint8_t>(257));
      },
      ::testing::ExitedWithCode(2), "bloom bytes too big 256 257");
}

TEST(BloomTest, BigReadsBigEndian) {
  Bloom b;
  b[255] = 1;
  EXPECT_EQ(b.Big(), math::BigInt(1));
  b[254] = 2;
  EXPECT_EQ(b.Big(), math::BigInt(0x201));
  Bloom top;
  top[0] = 0x80;
  // The top bit of byte 0 is bit 2047, so the number is 2048 bits long.
  EXPECT_EQ(top.Big().BitLen(), 2048u);
}

TEST(BloomTest, TextForms) {
  Bloom b;
  EXPECT_EQ(b.MarshalText(), "0x" + std::string(512, '0'));

  b[0] = 0xAB;
  b[255] = 0x01;
  const std::string text = b.MarshalText();
  EXPECT_EQ(text, "0xab" + std::string(508, '0') + "01");
  Bloom back;
  ASSERT_FALSE(back.UnmarshalText(text));
  EXPECT_EQ(back, b);

  Bloom keep = b;
  // 510 digits are 255 bytes. Unlike SetBytes, the text form does not accept a shorter value.
  Error err = keep.UnmarshalText("0x" + std::string(510, '0'));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "hex string has length 510, want 512 for Bloom");
  EXPECT_EQ(keep, b);
  err = keep.UnmarshalText(std::string(512, '0'));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "hex string without 0x prefix");
}

}  // namespace
}  // namespace ostrim::types
