/*
 * Covers small byte helpers: padding, lenient hex reading, optional copies, the shared big integer
 * constants, and hashing through pooled hashers.
 */
#include "common/bytes.h"

#include <gtest/gtest.h>

#include "common/big.h"
#include "common/hasher.h"
#include "common/init.h"

namespace ostrim::common {
namespace {

using V = std::vector<std::uint8_t>;

TEST(RightPadBytes, Cases) {
  EXPECT_EQ(RightPadBytes(V{1, 2, 3}, 5), (V{1, 2, 3, 0, 0}));
  // Input longer than the wanted size comes back whole; it is not cut to 3 bytes.
  EXPECT_EQ(RightPadBytes(V{1, 2, 3, 4, 5}, 3), (V{1, 2, 3, 4, 5}));
  EXPECT_EQ(RightPadBytes(V{}, 4), V(4, 0));
  const V code{0x60, 0x01};
  EXPECT_EQ(RightPadBytes(std::span<const std::uint8_t>(code), 4), (V{0x60, 0x01, 0, 0}));
}

TEST(CommonHex, CopiesOfTheLenientReaders) {
  // An odd digit count is accepted and read as if a zero stood in front. Reading stops at the
  // first bad pair and keeps the bytes before it.
  EXPECT_EQ(FromHex("0x1"), V{1});
  EXPECT_EQ(Hex2Bytes("0102zz"), (V{1, 2}));
  // An absent value and a present but empty one must stay distinct through a copy.
  EXPECT_EQ(CopyBytes(std::optional<V>()), std::nullopt);
  EXPECT_EQ(CopyBytes(std::optional<V>(V{})), std::optional<V>(V{}));
}

TEST(CommonBig, Constants) {
  init();
  EXPECT_EQ(BigInt0(), math::BigInt(0));
  EXPECT_EQ(BigInt1(), math::BigInt(1));
  EXPECT_EQ(BigInt2(), math::BigInt(2));
  EXPECT_EQ(BigInt3(), math::BigInt(3));
  EXPECT_EQ(BigInt32(), math::BigInt(32));
  EXPECT_EQ(BigInt256(), math::BigInt(256));
  EXPECT_EQ(BigInt257(), math::BigInt(257));
}

TEST(HashData, DigestAndPoolReset) {
  const Result<Hash> empty = HashData({});
  ASSERT_TRUE(empty);
  // The Keccak-256 digest of no input.
  EXPECT_EQ(empty->Hex(), "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  {
    // A hasher given back with input in it must not leak that input to the next user.
    HasherHandle h = NewHasher();
    ASSERT_TRUE(h->Sha.Write(V{1, 2, 3}));
    ReturnHasherToPool(std::move(h));
  }
  // This call may get the hasher returned above. Without a reset it would hash 01 02 03 c0 and the
  // digest below would differ.
  const Result<Hash> c0 = HashData(V{0xc0});
  ASSERT_TRUE(c0);
  EXPECT_EQ(c0->Hex(), "0x1dcc4de8dec75d7aab85b567b6ccd41ad312451b948a7413f0a142fd40d49347");
}

}  // namespace
}  // namespace ostrim::common
