/*
 * Checks the strict 0x codec: text goes through the decoders, and the outcome is compared with an
 * expected value or with one particular error object. The tables hold pointers to the shared error
 * objects, with null meaning success, so a case pins down which error comes back and not merely
 * that one does. Encoders and the fixed-size reader with an optional prefix are checked by direct
 * calls. The tests share no state, so their order does not matter.
 */
#include "common/hexutil/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/hexutil/errors.h"
#include "common/hexutility/errors.h"

namespace ostrim::hexutil {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

TEST(HexutilErrors, TextsAndIdentities) {
  EXPECT_EQ(ErrHexEmptyString().message(), "empty hex string");
  EXPECT_EQ(ErrHexSyntax().message(), "invalid hex string");
  EXPECT_EQ(ErrHexMissingPrefix().message(), "hex string without 0x prefix");
  EXPECT_EQ(ErrHexOddLength().message(), "hex string of odd length");
  EXPECT_EQ(ErrHexEmptyNumber().message(), "hex string \"0x\"");
  EXPECT_EQ(ErrHexLeadingZero().message(), "hex number with leading zero digits");
  EXPECT_EQ(ErrHexUint64Range().message(), "hex number > 64 bits");
  EXPECT_EQ(ErrHexUintRange().message(), "hex number > 64 bits");
  EXPECT_EQ(ErrHexBig256Range().message(), "hex number > 256 bits");
  // Same texts, different values.
  EXPECT_NE(ErrHexUintRange(), ErrHexUint64Range());
  // The sibling package has an error with the same name, and comparing against the wrong package's
  // one gives no match.
  EXPECT_NE(ErrHexSyntax(), hexutility::ErrHexSyntax());
  // One hex digit carries 4 bits, so 16 of them fill a 64-bit word.
  EXPECT_EQ(hexDigitsPerWord(), 16);
}

// A bare "0x" is valid here and gives no bytes, whereas DecodeUint64 refuses it as an empty
// number.
TEST(HexutilDecode, Table) {
  struct Case {
    std::string in;
    const Error* err;
    Bytes8 want;
  } cases[] = {
      {"", &ErrHexEmptyString(), {}},
      {"12", &ErrHexMissingPrefix(), {}},
      {"0x", nullptr, {}},
      {"0x123", &ErrHexOddLength(), {}},
      {"0x12g", &ErrHexSyntax(), {}},  // a bad character beats the odd count
      {"0xg123", &ErrHexSyntax(), {}},
      {"0xABcd", nullptr, {0xab, 0xcd}},
      {"0X00", nullptr, {0x00}},
  };
  for (const Case& c : cases) {
    const Result<Bytes8> r = Decode(c.in);
    if (c.err) {
      // ASSERT leaves the test on failure, so error() below is read only from a result that
      // failed.
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), *c.err) << c.in << ": " << r.error().message();
    } else {
      ASSERT_TRUE(r) << c.in << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.in;
    }
  }
}

// Digits are judged left to right: in "0x10000000000000000g" the 17th digit overflows before the g
// is reached, while in "0x1000000000000000g" the 16 digits before the g still fit, so the g is
// reported.
TEST(HexutilDecodeUint64, Table) {
  struct Case {
    std::string in;
    const Error* err;
    std::uint64_t want;
  } cases[] = {
      {"", &ErrHexEmptyString(), 0},
      {"1", &ErrHexMissingPrefix(), 0},
      {"0x", &ErrHexEmptyNumber(), 0},
      {"0x00", &ErrHexLeadingZero(), 0},
      {"0x01", &ErrHexLeadingZero(), 0},
      {"0x0", nullptr, 0},
      {"0xffffffffffffffff", nullptr, ~0ull},
      {"0XABC", nullptr, 0xabc},
      {"0x10000000000000000", &ErrHexUint64Range(), 0},
      {"0x1_0", &ErrHexSyntax(), 0},
      {"0x-1", &ErrHexSyntax(), 0},
      // The first defect from the left decides.
      {"0x10000000000000000g", &ErrHexUint64Range(), 0},
      {"0x1000000000000000g", &ErrHexSyntax(), 0},
      {"0xg0000000000000000", &ErrHexSyntax(), 0},
  };
  for (const Case& c : cases) {
    const Result<std::uint64_t> r = DecodeUint64(c.in);
    if (c.err) {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), *c.err) << c.in << ": " << r.error().message();
    } else {
      ASSERT_TRUE(r) << c.in << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.in;
    }
  }
}

TEST(HexutilEncode, Forms) {
  // Encode writes two digits per byte, so 0x0f keeps its zero, while the number forms below drop
  // leading zeros and write zero as "0x0".
  EXPECT_EQ(Encode(Bytes8{}), "0x");
  EXPECT_EQ(Encode(Bytes8{0x00, 0x0f}), "0x000f");
  EXPECT_EQ(EncodeUint64(0), "0x0");
  EXPECT_EQ(EncodeUint64(0x1f), "0x1f");
  EXPECT_EQ(EncodeUint64(~0ull), "0xffffffffffffffff");
  EXPECT_EQ(EncodeBig(math::BigInt(0)), "0x0");
  EXPECT_EQ(EncodeBig(math::BigInt(255)), "0xff");
  EXPECT_EQ(EncodeBig(math::BigInt(-255)), "-0xff");
}

TEST(HexutilFixed, UnprefixedText) {
  std::array<std::uint8_t, 20> out{};
  const std::string digits = "00112233445566778899aabbccddeeff00112233";
  // An Error converts to true when it holds a failure, so ASSERT_FALSE on the call means it
  // succeeded.
  ASSERT_FALSE(UnmarshalFixedUnprefixedText("UnprefixedAddress", digits, out));
  EXPECT_EQ(out[1], 0x11);
  // Clearing the array makes the next check prove that the prefixed call wrote it, not the earlier
  // one.
  out = {};
  ASSERT_FALSE(UnmarshalFixedUnprefixedText("UnprefixedAddress", "0X" + digits, out));
  EXPECT_EQ(out[19], 0x33);

  // The prefix is taken off before counting, and 20 bytes need 40 digits.
  EXPECT_EQ(UnmarshalFixedUnprefixedText("UnprefixedAddress", "0x", out).message(),
            "hex string has length 0, want 40 for UnprefixedAddress");
  EXPECT_EQ(UnmarshalFixedUnprefixedText("UnprefixedAddress", "", out).message(),
            "hex string has length 0, want 40 for UnprefixedAddress");
  // Three digits are also the wrong length, but the odd count is reported first.
  EXPECT_EQ(UnmarshalFixedUnprefixedText("UnprefixedAddress", "abc", out), ErrHexOddLength());
  // Forty characters pass the length check, so the digits themselves are what gets refused.
  EXPECT_EQ(UnmarshalFixedUnprefixedText("UnprefixedAddress", std::string(40, 'z'), out),
            ErrHexSyntax());
}

}  // namespace
}  // namespace ostrim::hexutil
