/*
 * Checks the conversions of a block number between JSON, text and int64, where small negative
 * values stand for named blocks. Reading accepts a name, a decimal or a 0x number, with or without
 * quotes for the decimals. Writing gives the name or hex, while String gives the name or decimal.
 * Tables pair inputs with a value or an exact message, and the round trip joins both directions.
 */
#include "rpc/block_number.h"

#include <gtest/gtest.h>

#include "base/json_decode.h"
#include "base/json_marshal.h"

namespace ostrim::rpc {
namespace {

TEST(BlockNumber, UnmarshalJSON) {
  struct Case {
    const char* raw;
    std::int64_t want;
    const char* err;  // nullptr: no error
  };
  // Decimal is tried for 64 unsigned bits first, and text that does not fit goes on to the hex
  // rules. So 2^64 - 1 is read and found larger than int64, while 2^64 ends as a missing 0x
  // prefix. Leading zeros pass in decimal, 007, but not in hex, 0x01. Names are case-sensitive.
  const Case cases[] = {
      {R"("0x10")", 16, nullptr},
      {"16", 16, nullptr},
      {R"("16")", 16, nullptr},
      {"007", 7, nullptr},
      {"0", 0, nullptr},
      {"null", -1, nullptr},
      {R"("null")", -1, nullptr},
      {R"("latest")", -1, nullptr},
      {R"("pending")", -2, nullptr},
      {R"("safe")", -3, nullptr},
      {R"("finalized")", -4, nullptr},
      {R"("earliest")", 0, nullptr},
      {R"("latestExecuted")", -5, nullptr},
      {" \t\"safe\"\n", -3, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {R"("0x7fffffffffffffff")", INT64_MAX, nullptr},
      {R"("Latest")", 0, "hex string without 0x prefix"},
      {"18446744073709551615", 0, "block number larger than int64"},
      {"9223372036854775808", 0, "block number larger than int64"},
      {R"("0x8000000000000000")", 0, "block number larger than int64"},
      {"18446744073709551616", 0, "hex string without 0x prefix"},
      {R"("0x10000000000000000")", 0, "hex number > 64 bits"},
      {R"("0x")", 0, R"(hex string "0x")"},
      {R"("0x01")", 0, "hex number with leading zero digits"},
      {R"("0xg")", 0, "invalid hex string"},
      {R"("")", 0, "empty hex string"},
      {"-1", 0, "hex string without 0x prefix"},
      {"+1", 0, "hex string without 0x prefix"},
      {"1.0", 0, "hex string without 0x prefix"},
      {R"(")", 0, "hex string without 0x prefix"},
  };
  for (const Case& c : cases) {
    // 123 is not the result of any case, so it shows both that success wrote a value and that
    // failure left the old one.
    BlockNumber n(123);
    const Error err = n.UnmarshalJSON(c.raw);
    if (c.err) {
      ASSERT_TRUE(err) << c.raw;
      EXPECT_EQ(err.message(), c.err) << c.raw;
      EXPECT_EQ(n.Int64(), 123) << "changed on error: " << c.raw;
    } else {
      ASSERT_FALSE(err) << c.raw << ": " << err.message();
      EXPECT_EQ(n.Int64(), c.want) << c.raw;
    }
  }
}

TEST(BlockNumber, LargerThanInt64IsOneErrorValue) {
  BlockNumber n;
  // Compares the error itself, not its text, so callers can test for this condition.
  EXPECT_EQ(n.UnmarshalJSON("18446744073709551615"), ErrBlockNumberLargerThanInt64());
}

TEST(BlockNumber, MarshalText) {
  struct Case {
    std::int64_t n;
    const char* want;
    const char* err;
  };
  // Zero is written as a name, not 0x0, and -5 is the lowest named value. From -6 down there is no
  // text form, so an error is returned instead of a negative hex number.
  const Case cases[] = {
      {0, "earliest", nullptr},
      {-1, "latest", nullptr},
      {-2, "pending", nullptr},
      {-3, "safe", nullptr},
      {-4, "finalized", nullptr},
      {-5, "latestExecuted", nullptr},
      {1, "0x1", nullptr},
      {255, "0xff", nullptr},
      {INT64_MAX, "0x7fffffffffffffff", nullptr},
      {-6, nullptr, "Invalid block number -6"},
      {INT64_MIN, nullptr, "Invalid block number -9223372036854775808"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = BlockNumber(c.n).MarshalText();
    if (c.err) {
      ASSERT_FALSE(got) << c.n;
      EXPECT_EQ(got.error().message(), c.err);
    } else {
      ASSERT_TRUE(got) << c.n;
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(BlockNumber, JSONRoundTrip) {
  // The L suffixes give the elements one type with INT64_MAX, which the braced list needs; this
  // holds where int64_t is long.
  for (const std::int64_t n : {0L, -1L, -2L, -3L, -4L, -5L, 1L, 255L, INT64_MAX}) {
    Result<std::string> json = JsonMarshal(BlockNumber(n));
    ASSERT_TRUE(json) << n;
    // 7 is not in the list, so a decode that wrote nothing would be noticed.
    BlockNumber back(7);
    ASSERT_FALSE(JsonUnmarshal(*json, back)) << *json;
    EXPECT_EQ(back, BlockNumber(n)) << *json;
  }
  EXPECT_EQ(JsonMarshal(BlockNumber(16)).value(), R"("0x10")");
  Result<std::string> bad = JsonMarshal(BlockNumber(-6));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "json: error calling MarshalText for type rpc.BlockNumber: Invalid block number -6");
}

TEST(BlockNumber, String) {
  struct Case {
    std::int64_t n;
    const char* want;
  };
  // String cannot fail, so an unnamed negative is printed as unsigned: -6 becomes 2^64 - 6.
  // Positive numbers are decimal here, unlike in MarshalText.
  const Case cases[] = {
      {0, "earliest"},       {-1, "latest"},
      {-2, "pending"},       {-3, "safe"},
      {-4, "finalized"},     {-5, "latestExecuted"},
      {5, "5"},              {-6, "18446744073709551610"},
      {INT64_MAX, "9223372036854775807"},
  };
  for (const Case& c : cases) EXPECT_EQ(BlockNumber(c.n).String(), c.want);
  EXPECT_EQ(BlockNumber(-6).Uint64(), UINT64_MAX - 5);
}

}  // namespace
}  // namespace ostrim::rpc
