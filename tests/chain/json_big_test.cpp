/*
 * Checks that big integers are read from JSON literals without loss, and that anything other than
 * an integer literal is refused with the value left as it was. Null is treated apart, because an
 * optional and a plain value react to it differently.
 */
#include "chain/json_big.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/json_decode.h"

namespace ostrim::chain {
namespace {

TEST(JsonBigIntTest, ReadsIntegerLiteralsExactly) {
  struct Case {
    const char* raw;
    const char* want;
  };
  // The values on both sides of 2^64 would show any wrapping, and the long one any rounding
  // through floating point. Negative zero comes out as plain 0.
  const Case cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616"},
      {"-18446744073709551616", "-18446744073709551616"},
      {"8626000000000000000000058750000000000000000000",
       "8626000000000000000000058750000000000000000000"},
  };
  for (const Case& c : cases) {
    // Starts at 7, which no row expects, so a reader that stored nothing would be noticed.
    JsonBigInt v(7);
    ASSERT_FALSE(v.UnmarshalJSON(c.raw)) << c.raw;
    EXPECT_EQ(v.String(), c.want);
    EXPECT_EQ(*v.MarshalJSON(), c.want);
  }
}

TEST(JsonBigIntTest, RefusesWhatIsNotAnInteger) {
  struct Case {
    const char* raw;
    const char* want;
  };
  // The form decides, not the value: 1e3 is a whole number and "12" holds one, yet both are
  // refused.
  const Case cases[] = {
      {"1.5", "math/big: cannot unmarshal \"1.5\" into a *big.Int"},
      {"1e3", "math/big: cannot unmarshal \"1e3\" into a *big.Int"},
      {"\"12\"", "math/big: cannot unmarshal \"\\\"12\\\"\" into a *big.Int"},
      {"true", "math/big: cannot unmarshal \"true\" into a *big.Int"},
      {"{}", "math/big: cannot unmarshal \"{}\" into a *big.Int"},
  };
  for (const Case& c : cases) {
    JsonBigInt v(7);
    const Error err = v.UnmarshalJSON(c.raw);
    ASSERT_TRUE(err) << c.raw;
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(v, math::BigInt(7)) << "unchanged on error";
  }
}

TEST(JsonBigIntTest, NullLeavesAnOptionalEmptyAndAValueAlone) {
  std::optional<JsonBigInt> opt = JsonBigInt(3);
  ASSERT_FALSE(JsonUnmarshal("null", opt));
  EXPECT_FALSE(opt);
  // A plain value has no empty state, so null succeeds and changes nothing, while the optional
  // above is cleared.
  JsonBigInt v(3);
  ASSERT_FALSE(v.UnmarshalJSON("null"));
  EXPECT_EQ(v, math::BigInt(3));
}

}  // namespace
}  // namespace ostrim::chain
