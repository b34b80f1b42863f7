/*
 * Exercises the secp256k1 group operations against known multiples of the generator and against
 * each other: the affine Add and Double, scalar multiplication, and the 65-byte point encoding.
 * Multiplication validates its input and answers nullopt for a bad scalar or point, whereas Add,
 * Double and Unmarshal take coordinates as given. Infinity is written as (0, 0), which cannot be
 * mistaken for a curve point because 0 is not 7.
 */
#include "secp256k1/curve.h"

#include <gtest/gtest.h>

#include <vector>

#include "secp256k1/context.h"

namespace ostrim::secp256k1 {
namespace {

using math::BigInt;

// Dereferences the parse result unchecked, so the text must be valid hexadecimal.
BigInt hexInt(std::string_view text) { return *BigInt::FromString(text, 16); }

const Point kG{hexInt("79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798"),
               hexInt("483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8")};
const Point k2G{hexInt("C6047F9441ED7D6D3045406E95C07CD85C778E4B8CEF3CA7ABAC09B95C709EE5"),
                hexInt("1AE168FEA63DC339A3C58419466CEAEEF7F632653266D0E1236431A950CFE52A")};
const Point k3G{hexInt("F9308A019258C31049344F85F89D5229B531C845836F99B08601F113BCE036F9"),
                hexInt("388F7B0F632DE8140FE337E62A37F3566500A99934C2231B6CB9FD7584B8E672")};

// Gives the scalar as 32 big-endian bytes, padded with leading zeros. A value wider than 256 bits
// makes FillBytes fail, which is recorded as a test failure.
std::vector<std::uint8_t> scalarOf(const BigInt& k) {
  std::vector<std::uint8_t> out(32);
  EXPECT_TRUE(k.FillBytes(out));
  return out;
}

// The inverse of (x, y) is (x, P - y). For y = 0 this would give P, which is not reduced.
Point negate(const Point& p) { return Point{p.X, S256().P - p.Y}; }

TEST(BitCurve, ParametersDescribeTheCurve) {
  const BitCurve& c = S256();
  EXPECT_EQ(c.BitSize, 256);
  EXPECT_EQ(c.B, BigInt(7));
  EXPECT_EQ(c.P, BigInt(1).Lsh(256) - BigInt(1).Lsh(32) - BigInt(977));
  EXPECT_TRUE(c.IsOnCurve(c.Gx, c.Gy));
  EXPECT_FALSE(c.IsOnCurve(c.Gx, c.Gy + BigInt(1)));
  EXPECT_EQ(&S256(), &c);

  const CurveParams p = c.Params();
  EXPECT_EQ(p.N, c.N);
  EXPECT_EQ(p.Gy, c.Gy);
  EXPECT_EQ(p.BitSize, 256);
  EXPECT_TRUE(p.Name.empty());
}

TEST(BitCurve, SmallMultiplesOfTheGenerator) {
  const BitCurve& c = S256();
  EXPECT_EQ(c.Double(kG.X, kG.Y), k2G);
  // Equal operands need the doubling formula: the slope through two points divides by x2 - x1,
  // which is 0 here.
  EXPECT_EQ(c.Add(kG.X, kG.Y, kG.X, kG.Y), k2G);
  EXPECT_EQ(c.Add(kG.X, kG.Y, k2G.X, k2G.Y), k3G);
  EXPECT_EQ(c.Add(k2G.X, k2G.Y, kG.X, kG.Y), k3G);
  EXPECT_EQ(c.ScalarBaseMult(std::vector<std::uint8_t>{1}), kG);
  EXPECT_EQ(c.ScalarBaseMult(std::vector<std::uint8_t>{2}), k2G);
  // Scalars are big-endian and may be shorter than 32 bytes; the leading zero does not change the
  // value 3.
  EXPECT_EQ(c.ScalarBaseMult(std::vector<std::uint8_t>{0, 3}), k3G);
  EXPECT_EQ(c.ScalarMult(kG.X, kG.Y, scalarOf(BigInt(3))), k3G);
}

// The library's constant-time multiplication and the big-integer formulas must agree.
TEST(BitCurve, MultiplicationAgreesWithRepeatedAddition) {
  const BitCurve& c = S256();
  // Starts at 3G, so the first addition yields 4G for k = 4. Each step rests on the previous one,
  // and an error in Add would carry through to the later values.
  Point acc = k3G;
  for (int k = 4; k <= 40; ++k) {
    acc = c.Add(acc.X, acc.Y, kG.X, kG.Y);
    ASSERT_TRUE(c.IsOnCurve(acc.X, acc.Y)) << k;
    ASSERT_EQ(c.ScalarBaseMult(scalarOf(BigInt(k))), acc) << k;
  }
  // k * (5G) == (5k) G
  const Point g5 = *c.ScalarBaseMult(scalarOf(BigInt(5)));
  const BigInt k = hexInt("1f3a9c0ddf3b5e6a7c8d9e0f11223344556677889900aabbccddeeff01020304");
  // Both sides are 5kG. The reduction modulo N keeps the right-hand scalar in the accepted range
  // for other choices of k; this product is already below N.
  EXPECT_EQ(c.ScalarMult(g5.X, g5.Y, scalarOf(k)),
            c.ScalarBaseMult(scalarOf((k * BigInt(5)).Mod(c.N))));
  // (N - 1) G == -G
  EXPECT_EQ(c.ScalarBaseMult(scalarOf(c.N - BigInt(1))), negate(kG));
}

TEST(BitCurve, ScalarMultRejectsScalarsOutsideTheGroup) {
  const BitCurve& c = S256();
  // Zero, also in its empty form, would give infinity, and N or more is refused instead of being
  // reduced.
  EXPECT_EQ(c.ScalarBaseMult(std::vector<std::uint8_t>(32, 0)), std::nullopt);
  EXPECT_EQ(c.ScalarBaseMult({}), std::nullopt);
  EXPECT_EQ(c.ScalarBaseMult(scalarOf(c.N)), std::nullopt);
  EXPECT_EQ(c.ScalarBaseMult(std::vector<std::uint8_t>(32, 0xff)), std::nullopt);
}

TEST(BitCurve, ScalarMultRejectsPointsOffTheCurve) {
  const BitCurve& c = S256();
  const std::vector<std::uint8_t> two{2};
  EXPECT_EQ(c.ScalarMult(kG.X, kG.Y + BigInt(1), two), std::nullopt);
  // The pair that stands for infinity in Add is refused here as a point off the curve.
  EXPECT_EQ(c.ScalarMult(BigInt(0), BigInt(0), two), std::nullopt);
  // Coordinates not below P describe no field element.
  EXPECT_EQ(c.ScalarMult(kG.X + c.P, kG.Y, two), std::nullopt);
}

TEST(BitCurve, ScalarMultDropsBitsAbove256) {
  const BitCurve& c = S256();
  const BigInt high = BigInt(1).Lsh(256);
  // Adding 2^256 leaves the low 256 bits as they were, so the point is still G. Reduction modulo P
  // would give other coordinates, as 2^256 is 2^32 + 977 modulo P.
  EXPECT_EQ(c.ScalarMult(kG.X + high, kG.Y + high, std::vector<std::uint8_t>{2}), k2G);
}

TEST(BitCurveDeathTest, ScalarLongerThan32BytesIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // All 33 bytes are zero, so it is the length that is fatal, not the value. Shorter bad scalars
  // give nullopt instead.
  const std::vector<std::uint8_t> k33(33, 0);
  EXPECT_EXIT((void)S256().ScalarBaseMult(k33), ::testing::ExitedWithCode(2),
              "^can't handle scalars > 256 bits\n$");
}

TEST(BitCurve, AddWithInfinityAndInverse) {
  const BitCurve& c = S256();
  const BigInt zero(0);
  EXPECT_EQ(c.Add(kG.X, kG.Y, kG.X, c.P - kG.Y), (Point{zero, zero}));
  EXPECT_EQ(c.Add(k2G.X, k2G.Y, negate(k2G).X, negate(k2G).Y), (Point{zero, zero}));
  // The other operand comes back as it is, even when it is not reduced or not on the curve.
  const BigInt bigX = kG.X + c.P;
  const BigInt oddY(5);
  EXPECT_EQ(c.Add(zero, zero, bigX, oddY), (Point{bigX, oddY}));
  EXPECT_EQ(c.Add(bigX, oddY, zero, zero), (Point{bigX, oddY}));
  // Doubling a point of order two (y = 0) gives infinity.
  EXPECT_EQ(c.Double(BigInt(3), zero), (Point{zero, zero}));
}

TEST(BitCurve, MarshalAndUnmarshal) {
  const BitCurve& c = S256();
  const std::vector<std::uint8_t> m = c.Marshal(k2G.X, k2G.Y);
  ASSERT_EQ(m.size(), 65u);
  // The layout is the prefix 04, X in bytes 1 to 32 and Y in bytes 33 to 64, so these are the
  // first byte of X and the last of Y.
  EXPECT_EQ(m[0], 0x04);
  EXPECT_EQ(m[1], 0xC6);
  EXPECT_EQ(m[64], 0x2A);
  EXPECT_EQ(c.Unmarshal(m), k2G);

  // Small coordinates are right-aligned; bits above 256 are dropped.
  const std::vector<std::uint8_t> small = c.Marshal(BigInt(1), BigInt(1).Lsh(256) + BigInt(2));
  std::vector<std::uint8_t> want(65, 0);
  want[0] = 0x04;
  // X ends at byte 32 and Y at byte 64; 2^256 + 2 is cut down to 2.
  want[32] = 1;
  want[64] = 2;
  EXPECT_EQ(small, want);
  // Unmarshal does not check the point.
  EXPECT_EQ(c.Unmarshal(small), (Point{BigInt(1), BigInt(2)}));

  std::vector<std::uint8_t> badPrefix = m;
  // 02 marks a compressed point in the standard encoding, a form that Unmarshal does not accept.
  badPrefix[0] = 0x02;
  EXPECT_EQ(c.Unmarshal(badPrefix), std::nullopt);
  EXPECT_EQ(c.Unmarshal(std::span(m).first(64)), std::nullopt);
  EXPECT_EQ(c.Unmarshal({}), std::nullopt);
}

}  // namespace
}  // namespace ostrim::secp256k1
