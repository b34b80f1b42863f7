// The base field against GMP, the tower's identities, and every multiplication form against the
// portable one.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "crypto/bn256/constants.h"
#include "crypto/bn256/engine.h"
#include "crypto/bn256/gfp.h"
#include "crypto/bn256/invert.h"
#include "test_forms.h"

namespace ostrim::crypto::bn256 {
namespace {

using math::BigInt;
using testing::fromBig;
using testing::modulus;
using testing::randomElement;
using testing::runnableForms;
using testing::toBig;

// The Montgomery radix R = 2^256. Elements in Montgomery form hold a * R mod p.
const BigInt& radix() {
  static const BigInt r = BigInt(1).Lsh(256);
  return r;
}

// Removes the factor R. As p is prime, R^(p-2) is the inverse of R modulo p, so this needs none of
// the field code under test.
BigInt montDecode(const gfP& e) {
  return (toBig(e) * radix().ModExp(modulus() - BigInt(2), modulus())).Mod(modulus());
}
gfP montEncode(const BigInt& v) { return fromBig((v * radix()).Mod(modulus())); }

// Fp2 over GMP, (x, y) = x i + y, to recompute the Frobenius constants independently.
struct Big2 {
  BigInt x, y;
};
// Multiplies out with i^2 = -1. For i * i, with x = 1 and y = 0 on both sides, it gives x = 0 and
// y = p - 1. The y part can go below zero before reduction, so it needs Mod to return a
// non-negative result.
Big2 mul2(const Big2& a, const Big2& b) {
  return {(a.x * b.y + a.y * b.x).Mod(modulus()), (a.y * b.y - a.x * b.x).Mod(modulus())};
}
// Square and multiply from the lowest bit: for e = 5, binary 101, r takes a, skips a^2 and then
// takes a^4. An exponent of 0 returns 1.
Big2 pow2(Big2 a, BigInt e) {
  Big2 r{BigInt(0), BigInt(1)};
  while (!e.IsZero()) {
    if (e.Bit(0)) r = mul2(r, a);
    a = mul2(a, a);
    e = e.Rsh(1);
  }
  return r;
}

TEST(Bn256FieldTest, MontgomeryConstants) {
  const BigInt& p = modulus();
  EXPECT_EQ(p.String(),
            "21888242871839275222246405745257275088696311157297823662689037894645226208583");
  // np is the negated inverse of p modulo R, the factor that lets Montgomery reduction clear the
  // low 256 bits.
  EXPECT_EQ((toBig(np) * p + BigInt(1)).Mod(radix()), BigInt(0));
  EXPECT_EQ(toBig(r2), (radix() * radix()).Mod(p));
  EXPECT_EQ(toBig(r3), (radix() * radix() * radix()).Mod(p));
  EXPECT_EQ((toBig(rN1) * radix()).Mod(p), BigInt(1));
  EXPECT_EQ(toBig(gfpOne), radix().Mod(p));
  // The curve is y^2 = x^3 + 3, and its constant is kept in Montgomery form.
  EXPECT_EQ(montDecode(curveB), BigInt(3));
}

TEST(Bn256FieldTest, FrobeniusConstantsArePowersOfXi) {
  const BigInt& p = modulus();
  // Coefficients are given with i first, so this is i + 9.
  const Big2 xi{BigInt(1), BigInt(9)};
  const BigInt p2 = p * p;
  struct Case {
    const char* name;
    gfP2 value;
    BigInt exponent;
  };
  // p leaves 1 when divided by 6, so the divisions are exact. The last three constants are stored
  // as single base-field elements; placing them in y with a zero x also checks that the i part of
  // the power vanishes.
  const Case cases[] = {
      {"xi^((p-1)/6)", xiToPMinus1Over6, (p - BigInt(1)).Quo(BigInt(6))},
      {"xi^((p-1)/3)", xiToPMinus1Over3, (p - BigInt(1)).Quo(BigInt(3))},
      {"xi^((p-1)/2)", xiToPMinus1Over2, (p - BigInt(1)).Quo(BigInt(2))},
      {"xi^((2p-2)/3)", xiTo2PMinus2Over3, (p + p - BigInt(2)).Quo(BigInt(3))},
      {"xi^((p^2-1)/6)", {gfpZero, xiToPSquaredMinus1Over6}, (p2 - BigInt(1)).Quo(BigInt(6))},
      {"xi^((p^2-1)/3)", {gfpZero, xiToPSquaredMinus1Over3}, (p2 - BigInt(1)).Quo(BigInt(3))},
      {"xi^((2p^2-2)/3)", {gfpZero, xiTo2PSquaredMinus2Over3}, (p2 + p2 - BigInt(2)).Quo(BigInt(3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Big2 want = pow2(xi, c.exponent);
    EXPECT_EQ(montDecode(c.value.x), want.x);
    EXPECT_EQ(montDecode(c.value.y), want.y);
  }
  // beta is a primitive cube root of unity.
  const BigInt beta = montDecode(xiTo2PSquaredMinus2Over3);
  // As 3 is prime, a value other than 1 whose cube is 1 has order exactly 3.
  EXPECT_NE(beta, BigInt(1));
  EXPECT_EQ(beta.ModExp(BigInt(3), p), BigInt(1));
  // twistB * xi = 3.
  const Big2 b = mul2({montDecode(twistB.x), montDecode(twistB.y)}, xi);
  EXPECT_EQ(b.x, BigInt(0));
  EXPECT_EQ(b.y, BigInt(3));
}

TEST(Bn256FieldTest, AddSubNegEdges) {
  const gfP pMinus1 = fromBig(modulus() - BigInt(1));
  // A plain 1, not gfpOne: adding, subtracting and negating act on the stored number whether or
  // not it carries the factor R.
  const gfP one = {{1, 0, 0, 0}};
  gfP c;
  gfpAdd(c, pMinus1, one);
  EXPECT_EQ(c, gfpZero);
  gfpSub(c, gfpZero, one);
  EXPECT_EQ(c, pMinus1);
  // The result must be 0 and not p, since elements are compared by their limbs and each value
  // needs one representation.
  gfpNeg(c, gfpZero);
  EXPECT_EQ(c, gfpZero);
  gfpNeg(c, one);
  EXPECT_EQ(c, pMinus1);
}

TEST(Bn256FieldTest, AddSubNegAgainstGmp) {
  std::mt19937_64 rng(1);
  const BigInt& p = modulus();
  for (int i = 0; i < 2000; ++i) {
    const gfP a = randomElement(rng), b = randomElement(rng);
    gfP c;
    gfpAdd(c, a, b);
    ASSERT_EQ(toBig(c), (toBig(a) + toBig(b)).Mod(p));
    gfpSub(c, a, b);
    ASSERT_EQ(toBig(c), (toBig(a) - toBig(b)).Mod(p));
    gfpNeg(c, a);
    ASSERT_EQ(toBig(c), (-toBig(a)).Mod(p));
  }
}

TEST(Bn256FieldTest, MulAndInvertAgainstGmpEveryForm) {
  const BigInt& p = modulus();
  // gfpMul returns a * b / R, so the expected products carry this inverse of R.
  const BigInt rInv = radix().ModExp(p - BigInt(2), p);
  for (const Form* form : runnableForms()) {
    SCOPED_TRACE(form->name);
    std::mt19937_64 rng(2);
    for (int i = 0; i < 3000; ++i) {
      const gfP a = randomElement(rng), b = randomElement(rng);
      gfP c;
      form->gfpMul(c, a, b);
      ASSERT_EQ(toBig(c), (toBig(a) * toBig(b) * rInv).Mod(p));
      // Every tenth round also checks the inverse, which makes 300 inversions for each form.
      if (i % 10 == 0) {
        form->gfpInvert(c, a);
        // Montgomery inverse: (aR)^-1 R^2 = a^-1 R.
        ASSERT_EQ(toBig(c), (toBig(a).ModExp(p - BigInt(2), p) * radix() * radix()).Mod(p));
      }
    }
    // The extreme operands.
    const gfP pMinus1 = fromBig(p - BigInt(1));
    gfP c;
    form->gfpMul(c, pMinus1, pMinus1);
    EXPECT_EQ(toBig(c), ((p - BigInt(1)) * (p - BigInt(1)) * rInv).Mod(p));
    form->gfpMul(c, gfpZero, pMinus1);
    EXPECT_EQ(c, gfpZero);
    // Zero has no inverse; the forms agree to return zero for it instead of failing.
    form->gfpInvert(c, gfpZero);
    EXPECT_EQ(c, gfpZero);
    // gfpOne is stored as R, and R^-1 * R^2 = R, so one is its own inverse in Montgomery form as
    // well.
    form->gfpInvert(c, gfpOne);
    EXPECT_EQ(c, gfpOne);
    // 2 * 3 = 6, and decoding by multiplying with a plain 1.
    form->gfpMul(c, montEncode(BigInt(2)), montEncode(BigInt(3)));
    EXPECT_EQ(c, montEncode(BigInt(6)));
    // Multiplying by a plain 1 leaves only the division by R: 12345 * R * 1 / R = 12345.
    form->gfpMul(c, montEncode(BigInt(12345)), gfP{{1, 0, 0, 0}});
    EXPECT_EQ(toBig(c), BigInt(12345));
  }
}

TEST(Bn256FieldTest, PlainInverseAgainstGmp) {
  const BigInt& p = modulus();
  // Both ends of the range, its middle (p - 1) / 2, the highest power of two below p, and a long
  // run of one bits.
  std::vector<BigInt> values = {BigInt(0), BigInt(1), BigInt(2), BigInt(3), p - BigInt(1), p - BigInt(2),
                                p.Rsh(1), BigInt(1).Lsh(253), BigInt(1).Lsh(200) - BigInt(1)};
  std::mt19937_64 rng(10);
  for (int i = 0; i < 20000; ++i) values.push_back(toBig(randomElement(rng)));
  // Small and sparse values take the shortest and the longest runs of divsteps.
  for (int i = 0; i < 2000; ++i) values.push_back(BigInt::FromUint64(rng() >> (rng() % 64)));
  // Powers from 2^0 to 2^252; 2^253 is already in the list above, and 2^254 would exceed p.
  for (int i = 0; i < 253; ++i) values.push_back(BigInt(1).Lsh(i));
  for (const BigInt& v : values) {
    gfP e;
    invertPlain(e, fromBig(v));
    // invertPlain works without the factor R, so the expected value is simply v^(p-2), with 0
    // mapped to 0.
    const BigInt want = v.IsZero() ? BigInt(0) : v.ModExp(p - BigInt(2), p);
    ASSERT_EQ(toBig(e), want) << v.String();
  }
}

TEST(Bn256FieldTest, UnmarshalBounds) {
  const BigInt& p = modulus();
  struct Case {
    std::string name;
    BigInt value;
    const Error* want;
  };
  // A null want means that the value is accepted. The cases sit on both sides of p, because p
  // itself and larger values have different errors.
  const Case cases[] = {
      {"0", BigInt(0), nullptr},
      {"p-1", p - BigInt(1), nullptr},
      {"p", p, &errCoordinateEqualsModulus()},
      {"p+1", p + BigInt(1), &errCoordinateExceedsModulus()},
      {"2^256-1", radix() - BigInt(1), &errCoordinateExceedsModulus()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 40> in{};
    in.fill(0xee);  // bytes past the first 32 are not read
    ASSERT_TRUE(c.value.FillBytes(std::span(in).subspan(0, 32)));
    gfP e;
    const Error err = Unmarshal(e, in);
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << err.message();
      // Unmarshal leaves the element in plain form, so it is compared without decoding, and
      // marshalPlain must give back the same 32 bytes.
      EXPECT_EQ(toBig(e), c.value);
      std::array<std::uint8_t, 32> out{};
      marshalPlain(out, e);
      EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), c.want->message());
    }
  }
}

TEST(Bn256FieldTest, TowerIdentities) {
  const Form& f = *runnableForms().front();
  // i * i = -1.
  gfP2 i2;
  // Coefficients run from the highest power down, so {1, 0} is i; tau and omega below follow the
  // same order.
  const gfP2 i = {gfpOne, gfpZero};
  f.gfp2Mul(i2, i, i);
  gfP minusOne;
  gfpNeg(minusOne, gfpOne);
  EXPECT_EQ(i2, (gfP2{gfpZero, minusOne}));
  // tau^3 = xi = i + 9.
  const gfP6 tau = {{}, {gfpZero, gfpOne}, {}};
  gfP6 t3;
  f.gfp6Mul(t3, tau, tau);
  // The result is written over an operand, so the multiplication must not read t3 after it starts
  // storing into it.
  f.gfp6Mul(t3, t3, tau);
  const gfP6 xi = {{}, {}, {gfpOne, montEncode(BigInt(9))}};
  EXPECT_EQ(t3, xi);
  // omega^2 = tau.
  const gfP12 omega = {{{}, {}, {gfpZero, gfpOne}}, {}};
  gfP12 w2;
  f.gfp12Square(w2, omega);
  EXPECT_EQ(w2, (gfP12{{}, tau}));
}

// The one-step reduction of 9x + y against the product with xi, at the extremes of both inputs.
TEST(Bn256FieldTest, MulXiEveryForm) {
  const gfP pMinus1 = fromBig(modulus() - BigInt(1));
  const gfP2 xi = {gfpOne, montEncode(BigInt(9))};
  // The product with i + 9 has the parts 9x + y and 9y - x. Two entries of p - 1 give the largest
  // first part, 10(p - 1); the mixed entries give the second part its extremes, 9(p - 1) and -(p -
  // 1).
  std::vector<gfP2> values = {{gfpZero, gfpZero}, {pMinus1, pMinus1}, {gfpZero, pMinus1},
                              {pMinus1, gfpZero}, {gfpOne, gfpZero}, {gfpZero, gfpOne}};
  std::mt19937_64 rng(11);
  for (int i = 0; i < 5000; ++i) values.push_back(testing::randomGfP2(rng));
  for (const Form* form : runnableForms()) {
    SCOPED_TRACE(form->name);
    for (const gfP2& a : values) {
      gfP2 got, want;
      form->gfp2MulXi(got, a);
      // The general product with xi serves as the reference for the shortcut of the same form.
      form->gfp2Mul(want, a, xi);
      ASSERT_EQ(got, want);
    }
  }
  // MulXi of 1 is i + 9.
  gfP2 c;
  portableForm().gfp2MulXi(c, {gfpZero, gfpOne});
  EXPECT_EQ(c, xi);
}

TEST(Bn256FieldTest, Fp12Identities) {
  const Form& f = *runnableForms().front();
  std::mt19937_64 rng(3);
  // One is the lowest coefficient of the lowest half; one.y below is therefore the one of gfP6.
  const gfP12 one = {{}, {{}, {}, {gfpZero, gfpOne}}};
  const BigInt& p = modulus();
  // The exponent p as four 64-bit limbs, for checking Frobenius against a real p-th power.
  std::vector<u64> pLimbs(P.limb, P.limb + 4);
  for (int round = 0; round < 3; ++round) {
    const gfP12 a = testing::randomGfP12(rng);
    gfP12 c, d;
    // An empty exponent counts as 0, so the result is one.
    f.gfp12Exp(c, a, {});
    EXPECT_EQ(c, one);
    f.gfp12Invert(c, a);
    f.gfp12Mul(c, c, a);
    EXPECT_EQ(c, one);
    // Frobenius is the p-th power; twelve of them are the identity.
    f.gfp12Frobenius(c, a);
    f.gfp12Exp(d, a, pLimbs);
    EXPECT_EQ(c, d);
    // d becomes a^(p^2) by two single steps, which the direct FrobeniusP2 has to match.
    f.gfp12Frobenius(d, c);
    f.gfp12FrobeniusP2(c, a);
    EXPECT_EQ(c, d);
    c = a;
    // The field has p^12 elements, so raising to the p-th power twelve times returns the start. It
    // also runs with output and input being the same object.
    for (int k = 0; k < 12; ++k) f.gfp12Frobenius(c, c);
    EXPECT_EQ(c, a);
    // Squaring is multiplying by itself.
    f.gfp12Square(c, a);
    f.gfp12Mul(d, a, a);
    EXPECT_EQ(c, d);
    const gfP6 b = testing::randomGfP6(rng);
    gfP6 s, m;
    f.gfp6Square(s, b);
    f.gfp6Mul(m, b, b);
    EXPECT_EQ(s, m);
    f.gfp6Invert(s, b);
    f.gfp6Mul(s, s, b);
    EXPECT_EQ(s, one.y);
  }
  (void)p;
}

TEST(Bn256FieldTest, EveryFormEqualsPortable) {
  const std::vector<const Form*> forms = runnableForms();
  // The test relies on the portable form being first in the list; the others are measured against
  // it.
  const Form& portable = *forms.front();
  std::mt19937_64 rng(4);
  for (int round = 0; round < 200; ++round) {
    // Operands are drawn once per round, so the forms are compared on the same input.
    const gfP2 a2 = testing::randomGfP2(rng), b2 = testing::randomGfP2(rng);
    const gfP12 a12 = testing::randomGfP12(rng), b12 = testing::randomGfP12(rng);
    gfP2 want2, got2;
    gfP12 want12, got12;
    for (const Form* form : forms) {
      SCOPED_TRACE(form->name);
      portable.gfp2Mul(want2, a2, b2);
      form->gfp2Mul(got2, a2, b2);
      ASSERT_EQ(got2, want2);
      portable.gfp2Invert(want2, a2);
      form->gfp2Invert(got2, a2);
      ASSERT_EQ(got2, want2);
      portable.gfp12Mul(want12, a12, b12);
      form->gfp12Mul(got12, a12, b12);
      ASSERT_EQ(got12, want12);
      portable.gfp12Square(want12, a12);
      form->gfp12Square(got12, a12);
      ASSERT_EQ(got12, want12);
    }
  }
}

}  // namespace
}  // namespace ostrim::crypto::bn256
