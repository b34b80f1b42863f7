/*
 * Checks integer parsing from hex or decimal text, overflow-reporting arithmetic, and the
 * constants built on big integers. The arithmetic is verified during compilation, so a wrong
 * result stops the build instead of failing a test. The parsers return an empty optional for
 * refused text, and the wrapper types on top of them turn this into an error quoting the input
 * while keeping their old value.
 */
#include "common/math/parse.h"

#include <gtest/gtest.h>

#include <string>

#include "common/math/constants.h"
#include "common/math/hex_or_decimal.h"
#include "common/math/safe.h"

namespace ostrim::math {
namespace {

constexpr std::uint64_t kMax = ~0ull;

static_assert(SafeAdd(kMax, 1) == std::pair<std::uint64_t, bool>(0, true));
static_assert(SafeAdd(kMax - 1, 1) == std::pair<std::uint64_t, bool>(kMax, false));
// The true product is 2^64, so the low 64 bits are zero and only the flag reveals the overflow.
static_assert(SafeMul(1ull << 32, 1ull << 32) == std::pair<std::uint64_t, bool>(0, true));
// This product is 2^64 - 2^32, which just fits and sets no flag.
static_assert(SafeMul(1ull << 32, (1ull << 32) - 1) ==
              std::pair<std::uint64_t, bool>(kMax - ((1ull << 32) - 1), false));
static_assert(SafeMul(0, kMax) == std::pair<std::uint64_t, bool>(0, false));
static_assert(SafeMul(kMax, 1) == std::pair<std::uint64_t, bool>(kMax, false));
// Twice 2^64 - 1 is 2^65 - 2, and reduced modulo 2^64 that leaves 2^64 - 2.
static_assert(SafeMul(kMax, 2) == std::pair<std::uint64_t, bool>(kMax - 1, true));

// The prefix is recognised only at the very start. "-0x1" is therefore read as decimal and fails
// on the x, while "0x-ff" selects base 16 first and then accepts the sign. Empty text means zero,
// but a prefix or sign without digits is refused.
TEST(MathParse, ParseBig256) {
  const BigInt max256 = BigInt(1).Lsh(256) - BigInt(1);
  struct Case {
    std::string in;
    std::optional<BigInt> want;
  } cases[] = {
      {"", BigInt(0)},
      {"0x", std::nullopt},
      {"0x" + std::string(64, 'f'), max256},
      {"0x" + std::string(65, 'f'), std::nullopt},
      {"-0x1", std::nullopt},
      {"0x-ff", BigInt(-255)},  // the sign comes after the prefix
      {"-1", BigInt(-1)},
      {"-" + max256.Text(10), -max256},
      {"1e3", std::nullopt},
      {"0x1g", std::nullopt},
      {"0X10", BigInt(16)},
      {"010", BigInt(10)},
      {" 1", std::nullopt},
      {"1_000", std::nullopt},
      {"115792089237316195423570985008687907853269984665640564039457584007913129639936",
       std::nullopt},  // 2^256
      {"-115792089237316195423570985008687907853269984665640564039457584007913129639936",
       std::nullopt},  // the limit is on the magnitude
      {"0x+1f", BigInt(31)},
      {"+0x1", std::nullopt},
      {"-0", BigInt(0)},
      {"0x0000000000000000000000000000000000000000000000000000000000000000ff", BigInt(255)},
      {"0x", std::nullopt},
      {"-", std::nullopt},
      {"0x-", std::nullopt},
      // 78 digits is the most a 256-bit value has in decimal; leading zeros do not count.
      {"-" + std::string(10, '0') + max256.Text(10), -max256},
      {"1" + std::string(78, '0'), std::nullopt},
      {std::string(1 << 20, '9'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseBig256(c.in), c.want) << c.in;
}

// Unlike ParseBig256, no sign is accepted, not even a plus. Leading zeros do not select octal, so
// "007" is 7.
TEST(MathParse, ParseUint64) {
  struct Case {
    std::string in;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"", 0},
      {"18446744073709551615", kMax},
      {"18446744073709551616", std::nullopt},
      {"0x", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {"0xFFFFFFFFFFFFFFFF", kMax},
      {"0x10000000000000000", std::nullopt},
      {"0x0_1", std::nullopt},
      {"007", 7},
      {"12a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUint64(c.in), c.want) << c.in;
}

TEST(MathParse, BigPow) {
  EXPECT_EQ(BigPow(2, 256), BigInt(1).Lsh(256));
  EXPECT_EQ(BigPow(5, 0), BigInt(1));
  // A negative exponent gives 1, the same as exponent zero, and not a fraction or an error.
  EXPECT_EQ(BigPow(5, -1), BigInt(1));
  EXPECT_EQ(BigPow(-3, 3), BigInt(-27));
}

TEST(MathHexOrDecimal, Forms) {
  HexOrDecimal256 v;
  // Input may be decimal, but output is hex in either case: 12 is written as "0xc".
  ASSERT_FALSE(v.UnmarshalText("12"));
  EXPECT_EQ(v.MarshalText(), "0xc");
  ASSERT_FALSE(v.UnmarshalText("-16"));
  EXPECT_EQ(v.MarshalText(), "-0x10");
  // A negative value is written with the sign before "0x", which the reader takes as decimal and
  // refuses; only the sign after the prefix reads back.
  EXPECT_EQ(v.UnmarshalText(v.MarshalText()).message(), "invalid hex or decimal integer \"-0x10\"");
  EXPECT_EQ(v.value(), BigInt(-16));
  ASSERT_FALSE(v.UnmarshalText("0x-10"));
  EXPECT_EQ(v.value(), BigInt(-16));
  // The static form takes a pointer and writes null as zero.
  EXPECT_EQ(HexOrDecimal256::MarshalText(nullptr), "0x0");
  EXPECT_EQ(HexOrDecimal256().MarshalText(), "0x0");
  EXPECT_EQ(v.UnmarshalText("abc").message(), "invalid hex or decimal integer \"abc\"");
  // The input is quoted with escapes, so a tab shows as \t in the message.
  EXPECT_EQ(v.UnmarshalText("a\tb").message(), "invalid hex or decimal integer \"a\\tb\"");
  EXPECT_EQ(v.value(), BigInt(-16)) << "changed on error";

  HexOrDecimal64 u(9);
  ASSERT_FALSE(u.UnmarshalText("0x1F"));
  EXPECT_EQ(u.value(), 31u);
  EXPECT_EQ(u.MarshalText(), "0x1f");
  EXPECT_EQ(HexOrDecimal64().MarshalText(), "0x0");
  // This is 2^64, one above the largest value, and the stored 31 has to survive it.
  EXPECT_EQ(u.UnmarshalText("18446744073709551616").message(),
            "invalid hex or decimal integer \"18446744073709551616\"");
  EXPECT_EQ(u.value(), 31u);
}

// init() is called before the accessors are read, so the test does not rely on another one having
// done so.
TEST(MathConstants, Values) {
  init();
  EXPECT_EQ(TwoPow255(), BigInt(1).Lsh(255));
  EXPECT_EQ(TwoPow256(), BigInt(1).Lsh(256));
  EXPECT_EQ(TwoPow256Minus1(), BigInt(1).Lsh(256) - BigInt(1));
  EXPECT_EQ(TwoPow63(), BigInt(1).Lsh(63));
  EXPECT_EQ(MaxUint256Big(), TwoPow256Minus1());
  EXPECT_NE(&MaxUint256Big(), &TwoPow256Minus1());  // a separate object
  EXPECT_EQ(MaxInt63Big(), BigInt(INT64_MAX));
  // Repeated calls hand out one object, not a fresh copy per call.
  EXPECT_EQ(&TwoPow63(), &TwoPow63());
}

}  // namespace
}  // namespace ostrim::math
