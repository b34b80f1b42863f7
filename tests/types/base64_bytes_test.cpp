/*
 * Checks base64 coding both as plain functions and as the JSON form of a byte vector. Known pairs
 * are run in both directions, malformed text is matched against the exact error with its offset,
 * and the JSON test reuses one value to show what success, null and failure leave in it.
 */
#include "types/base64_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrim::types {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// RFC 4648, section 10.
TEST(Base64Test, StandardVectors) {
  // Lengths 0 to 6 cover each kind of ending twice or more: no padding, one sign and two.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes(plain)), text);
    auto got = Base64Decode(text);
    ASSERT_TRUE(got) << text << ": " << got.error().message();
    EXPECT_EQ(*got, bytes(plain)) << text;
  }
}

TEST(Base64Test, LineBreaksAreSkipped) {
  auto got = Base64Decode("Zm9v\r\nYmFy\n");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, bytes("foobar"));
}

TEST(Base64Test, MalformedTextNamesTheOffendingByte) {
  // The offset depends on the fault. A wrong character is reported where it stands, a last group
  // that is cut off without padding at the group's start, and half a padding at the end of the
  // text, where the second sign was due: 3 for "Zg=".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zg", "illegal base64 data at input byte 0"},      // padding missing
      {"Zm9", "illegal base64 data at input byte 0"},
      {"Zm9v!", "illegal base64 data at input byte 4"},   // not in the alphabet
      {"Z===", "illegal base64 data at input byte 1"},    // padding after one digit
      {"Zg=", "illegal base64 data at input byte 3"},     // half the padding
      {"Zg=x", "illegal base64 data at input byte 2"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},  // data after the padding
      {"Zm9v-_", "illegal base64 data at input byte 4"},  // URL alphabet
  };
  for (const auto& [text, msg] : cases) {
    auto got = Base64Decode(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().message(), msg) << text;
  }
}

TEST(Base64Test, JsonForms) {
  Base64Bytes b;
  ASSERT_FALSE(b.UnmarshalJSON(R"("AAEC/w==")"));
  // "AAEC" gives 0, 1, 2; in "/w==" the digits 63 and 48 give 252 + 3 = 255.
  EXPECT_EQ(b, (std::vector<std::uint8_t>{0, 1, 2, 255}));
  EXPECT_EQ(b.MarshalJSON().value(), R"("AAEC/w==")");

  // Escapes are undone before the text is decoded.
  ASSERT_FALSE(b.UnmarshalJSON(R"("Zm9v\u0059mFy")"));
  EXPECT_EQ(b, bytes("foobar"));

  // null is accepted and empties the value.
  ASSERT_FALSE(b.UnmarshalJSON("null"));
  EXPECT_TRUE(b.empty());

  // Set once and compared after both failures: neither a wrong JSON type nor bad base64 may touch
  // it.
  b = bytes("keep");
  Error err = b.UnmarshalJSON("12");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "json: cannot unmarshal number into Go value of type []uint8");
  err = b.UnmarshalJSON(R"("Zg")");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "illegal base64 data at input byte 0");
  EXPECT_EQ(b, bytes("keep"));
}

}  // namespace
}  // namespace ostrim::types
