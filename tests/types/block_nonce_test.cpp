/*
 * Checks the hex text form of an eight-byte nonce and its conversion to and from a 64-bit integer,
 * including what malformed text reports.
 */
#include "types/block_nonce.h"

#include <gtest/gtest.h>

namespace ostrim::types {
namespace {

TEST(BlockNonceTest, TextRoundTrip) {
  BlockNonce n;
  ASSERT_FALSE(n.UnmarshalText("0x0000000000000001"));
  EXPECT_EQ(n.Uint64(), 1u);
  EXPECT_EQ(EncodeNonce(0x42).MarshalText(), "0x0000000000000042");
  EXPECT_EQ(EncodeNonce(0x0102030405060708).Uint64(), 0x0102030405060708u);

  // Upper case is read in both prefix and digits, but written back in lower case.
  ASSERT_FALSE(n.UnmarshalText("0XA0B0C0D0E0F01020"));
  EXPECT_EQ(n.MarshalText(), "0xa0b0c0d0e0f01020");
}

TEST(BlockNonceTest, TextMustHoldExactlyEightBytes) {
  // Lengths count digits without the prefix. Fifteen digits are reported as odd, not as a wrong
  // length.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0x00000000000001", "hex string has length 14, want 16 for BlockNonce"},
      {"0x000000000000000001", "hex string has length 18, want 16 for BlockNonce"},
      {"0000000000000001", "hex string without 0x prefix"},
      {"0x000000000000001", "hex string of odd length"},
      {"0x000000000000000g", "invalid hex string"},
  };
  for (const auto& [text, msg] : cases) {
    // A nonzero start shows whether a failed parse wrote anything.
    BlockNonce n = EncodeNonce(7);
    Error err = n.UnmarshalText(text);
    ASSERT_TRUE(err) << text;
    EXPECT_EQ(err.message(), msg) << text;
    EXPECT_EQ(n.Uint64(), 7u) << text;
  }
}

}  // namespace
}  // namespace ostrim::types
