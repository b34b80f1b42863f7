/*
 * Checks the big integer against Go's rules for division, parsing, byte and limb conversion, and
 * formatting. Values are built from small integers, text, bytes or limbs and compared as numbers,
 * so the several ways in also check one another. Division by zero is run in a child process
 * because it ends the program.
 */
#include "common/math/bigint.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/format.h"

namespace ostrim::math {
namespace {

BigInt B(std::int64_t v) { return BigInt(v); }

// For -7 and 2, truncation gives -3 with remainder -1, while the Euclidean pair is -4 and 1, since
// -4 * 2 + 1 = -7.
TEST(BigInt, DivisionFollowsGo) {
  // Quo/Rem truncate; Div/Mod are Euclidean (remainder in [0, |y|)).
  struct Case {
    std::int64_t x, y, quo, rem, div, mod;
  } cases[] = {
      {7, 2, 3, 1, 3, 1},
      {-7, 2, -3, -1, -4, 1},
      {7, -2, -3, 1, -3, 1},
      {-7, -2, 3, -1, 4, 1},
      {-8, 2, -4, 0, -4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(B(c.x).Quo(B(c.y)), B(c.quo)) << c.x << "/" << c.y;
    EXPECT_EQ(B(c.x).Rem(B(c.y)), B(c.rem)) << c.x << "/" << c.y;
    EXPECT_EQ(B(c.x).Div(B(c.y)), B(c.div)) << c.x << "/" << c.y;
    EXPECT_EQ(B(c.x).Mod(B(c.y)), B(c.mod)) << c.x << "/" << c.y;
  }
}

TEST(BigIntDeathTest, DivisionByZeroStopsTheProcess) {
  EXPECT_EXIT((void)B(1).Quo(B(0)), ::testing::ExitedWithCode(2), "division by zero");
}

// The whole text must be digits of the given base after at most one sign, so even a "0x" prefix or
// an outer space is refused.
TEST(BigInt, StrictParsing) {
  EXPECT_EQ(BigInt::FromString("-ff", 16), B(-255));
  EXPECT_EQ(BigInt::FromString("+10", 10), B(10));
  EXPECT_EQ(BigInt::FromString("00010", 10), B(10));
  for (const char* bad : {"", "-", "+", " 1", "1 ", "1_000", "0x10", "--1", "1e3"}) {
    EXPECT_FALSE(BigInt::FromString(bad, 10)) << bad;
  }
  EXPECT_FALSE(BigInt::FromString("g", 16));
}

TEST(BigInt, BytesAndLimbs) {
  const std::vector<std::uint8_t> be{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
  const BigInt v = BigInt::FromBytes(be);
  // The bytes are big-endian: the leading 01 lies above eight lower bytes and is worth 2^64.
  EXPECT_EQ(v, B(1).Lsh(64) + B(2));
  EXPECT_EQ(v.Bytes(), be);
  EXPECT_TRUE(BigInt().Bytes().empty());
  std::vector<std::uint8_t> out(12, 0xee);
  // Nine bytes in a buffer of twelve are right-aligned, and the three spare leading bytes are
  // overwritten with zeros.
  ASSERT_TRUE(v.FillBytes(out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2}));
  std::vector<std::uint8_t> small(8, 0xee);
  // Nine bytes do not fit into eight, and the refusal comes before anything is written.
  EXPECT_FALSE(v.FillBytes(small));
  EXPECT_EQ(small, std::vector<std::uint8_t>(8, 0xee));
  EXPECT_EQ(v.LimbCount(), 2u);
  EXPECT_EQ(v.Limb(1), 1u);
  // Limbs run from low to high, the reverse of the bytes, and the zero limb at the top does not
  // affect equality.
  EXPECT_EQ(BigInt::FromLimbs(std::vector<std::uint64_t>{2, 1, 0}), v);
  EXPECT_EQ(B(-5).Uint64(), 5u);  // the magnitude's low bits, as Go
  EXPECT_EQ(B(-5).Int64(), -5);
  // The magnitude 2^63 does not fit a signed 64-bit integer, so this is the edge case for
  // restoring the sign.
  EXPECT_EQ(BigInt(INT64_MIN).Int64(), INT64_MIN);
  EXPECT_FALSE(B(-1).IsUint64());
  EXPECT_TRUE(BigInt::FromUint64(~0ull).IsUint64());
  EXPECT_EQ(B(-1).Rsh(1), B(-1));  // rounds toward minus infinity
}

TEST(BigInt, GoFormatting) {
  const BigInt v(-255);
  EXPECT_EQ(Sprintf("%d|%x|%#x|%X|%#X|%v|%s", v, v, v, v, v, v, v),
            "-255|-ff|-0xff|-FF|-0XFF|-255|-255");
  // Width counts the sign, so %08d of -5 gives six zeros and not seven; precision counts digits
  // alone.
  EXPECT_EQ(Sprintf("%+d|%8d|%-6d|%08d|%.5d|%#o|%b", B(5), B(5), B(5), B(-5), B(5), B(8), B(5)),
            "+5|       5|5     |-0000005|00005|010|101");
  // As in Go, zero printed with precision zero yields no digits at all.
  EXPECT_EQ(Sprintf("%.0d", B(0)), "");
  EXPECT_EQ(Sprintf("%t", B(1)), "%!t(big.Int=1)");
  // The formatter sees '+' and '#' also when they came with %v: a sign, and no prefix in base 10.
  EXPECT_EQ(Sprintf("%+v|%#v|% d|%+v|%O", B(5), B(5), B(5), B(-5), B(8)), "+5|5| 5|-5|0o10");
}

}  // namespace
}  // namespace ostrim::math
