// G1, G2 and the pairing: decoding rules, group laws, the scalar split, and bilinearity on random
// points, for every multiplication form.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "crypto/bn256/bn256.h"
#include "crypto/bn256/constants.h"
#include "crypto/bn256/engine.h"
#include "crypto/bn256/lattice.h"
#include "test_forms.h"

namespace ostrim::crypto::bn256 {
namespace {

using math::BigInt;

// The parse result is dereferenced at once, so the argument must be a valid base 10 literal.
BigInt big(const char* decimal) { return *BigInt::FromString(decimal, 10); }

// lambda with (x, y) -> (beta x, y) equal to multiplication by lambda on G1.
const BigInt& lambda() {
  // Parsed on the first call and then shared by reference. The map (beta x, y) applied three times
  // gives the point back, because beta cubed is 1, so this value is a cube root of one modulo the
  // group order.
  static const BigInt l =
      big("4407920970296243842393367215006156084916469457145843978461");
  return l;
}

// Each limb is 64 random bits, so the default of four gives a value below 2^256. It is not
// reduced, so it can exceed the group order, and callers that need a reduced scalar apply Mod
// themselves. The fixed seeds in the tests make every run use the same scalars.
BigInt randomScalar(std::mt19937_64& rng, int limbs = 4) {
  std::vector<u64> v(limbs);
  for (auto& x : v) x = rng();
  return BigInt::FromLimbs(v);
}

// Lays out x and then y in 32 bytes each. The modulus and values slightly above it still fit,
// which lets the decoding test build out-of-range coordinates; a value too wide for its half fails
// the running test.
std::array<std::uint8_t, 64> encodeG1(const BigInt& x, const BigInt& y) {
  std::array<std::uint8_t, 64> out{};
  EXPECT_TRUE(x.FillBytes(std::span(out).subspan(0, 32)));
  EXPECT_TRUE(y.FillBytes(std::span(out).subspan(32, 32)));
  return out;
}

G1 g1(const BigInt& k) {
  G1 e;
  e.ScalarBaseMult(k);
  return e;
}
G2 g2(const BigInt& k) {
  G2 e;
  e.ScalarBaseMult(k);
  return e;
}

// Infinity marshals to all zero bytes, so the tests use this on marshalled points to ask whether a
// result is infinity.
bool isZeroes(std::span<const std::uint8_t> b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; });
}

TEST(Bn256G1Test, Decoding) {
  const BigInt p = testing::modulus();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> in;
    const char* err;  // nullptr: decodes
  };
  // Copies into a vector so that encodings of the wrong length can sit in the same table.
  auto enc = [](const BigInt& x, const BigInt& y) {
    auto a = encodeG1(x, y);
    return std::vector<std::uint8_t>(a.begin(), a.end());
  };
  // The curve is y^2 = x^3 + 3: (1, 2) gives 4 = 4, (1, 3) gives 9 against 4, and (0, 1) gives 1
  // against 3. The coordinate p + 2 would reduce to 2 and yield the generator, so it has to be
  // refused instead of reduced, or one point would have several encodings.
  const Case cases[] = {
      {"infinity", std::vector<std::uint8_t>(64, 0), nullptr},
      {"generator", enc(BigInt(1), BigInt(2)), nullptr},
      {"off the curve", enc(BigInt(1), BigInt(3)), "bn256: malformed point"},
      {"x equals p", enc(p, BigInt(2)), "bn256: coordinate equals modulus"},
      {"y above p", enc(BigInt(1), p + BigInt(2)), "bn256: coordinate exceeds modulus"},
      {"(0, 1) is not on the curve", enc(BigInt(0), BigInt(1)), "bn256: malformed point"},
      {"63 bytes", std::vector<std::uint8_t>(63, 0), "bn256: not enough data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    G1 e;
    auto rest = e.Unmarshal(c.in);
    if (c.err == nullptr) {
      ASSERT_TRUE(rest.has_value()) << rest.error().message();
      EXPECT_TRUE(rest->empty());
      const auto out = e.Marshal();
      EXPECT_TRUE(std::equal(out.begin(), out.end(), c.in.begin()));
    } else {
      ASSERT_FALSE(rest.has_value());
      EXPECT_EQ(rest.error().message(), c.err);
    }
  }
  // The bytes after the point come back.
  std::vector<std::uint8_t> longer(70, 0);
  G1 e;
  auto rest = e.Unmarshal(longer);
  ASSERT_TRUE(rest.has_value());
  // A point takes 64 bytes, so 70 - 64 = 6 are left over.
  EXPECT_EQ(rest->size(), 6u);
}

TEST(Bn256G1Test, GroupLaw) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20; ++i) {
    const BigInt a = randomScalar(rng), b = randomScalar(rng);
    G1 pa = g1(a), pb = g1(b), sum, want, neg;
    sum.Add(pa, pb);
    // The sum of two 256-bit scalars can need 257 bits, so this also relies on the multiplication
    // working modulo the group order.
    want = g1(a + b);
    EXPECT_EQ(sum.Marshal(), want.Marshal());
    // P + P takes the doubling path.
    sum.Add(pa, pa);
    EXPECT_EQ(sum.Marshal(), g1(a + a).Marshal());
    neg.Neg(pa);
    // Equal x with opposite y is the case where addition has no finite result and must give
    // infinity.
    sum.Add(pa, neg);
    EXPECT_TRUE(isZeroes(sum.Marshal()));
  }
  // A default-constructed G1 acts as infinity. It is tried on each side of Add below.
  G1 inf;
  G1 gen = g1(BigInt(1));
  G1 sum;
  sum.Add(inf, gen);
  EXPECT_EQ(sum.Marshal(), gen.Marshal());
  sum.Add(gen, inf);
  EXPECT_EQ(sum.Marshal(), gen.Marshal());
}

TEST(Bn256G1Test, ScalarMultEdges) {
  const BigInt& r = Order();
  // The largest value that fits four limbs, well above the order.
  const BigInt max = BigInt(1).Lsh(256) - BigInt(1);
  EXPECT_TRUE(isZeroes(g1(BigInt(0)).Marshal()));
  EXPECT_TRUE(isZeroes(g1(r).Marshal()));
  EXPECT_TRUE(isZeroes(g1(r * BigInt(5)).Marshal()));
  EXPECT_EQ(g1(max).Marshal(), g1(max.Mod(r)).Marshal());
  EXPECT_EQ(g1(r + BigInt(1)).Marshal(), g1(BigInt(1)).Marshal());
  // A scalar far longer than 256 bits.
  const BigInt huge = BigInt(1).Lsh(700) + BigInt(12345);
  EXPECT_EQ(g1(huge).Marshal(), g1(huge.Mod(r)).Marshal());
  auto gen = g1(BigInt(1)).Marshal();
  EXPECT_EQ(gen, encodeG1(BigInt(1), BigInt(2)));
  G1 inf, out;
  // Infinity times any scalar stays infinity. This goes through ScalarMult, while the checks above
  // start from the generator.
  out.ScalarMult(inf, BigInt(12345));
  EXPECT_TRUE(isZeroes(out.Marshal()));
}

// The GLV multiplication against plain double-and-add, and lambda against the endomorphism.
TEST(Bn256G1Test, ScalarMultAgainstDoubleAndAddEveryForm) {
  std::mt19937_64 rng(6);
  const G1 gen = g1(BigInt(1));
  for (const Form* form : testing::runnableForms()) {
    SCOPED_TRACE(form->name);
    std::vector<BigInt> scalars = {BigInt(0), BigInt(1), BigInt(2), BigInt(15), BigInt(16), BigInt(17), BigInt(31),
                                   Order() - BigInt(1), Order() - BigInt(16)};
    for (int i = 0; i < 10; ++i) scalars.push_back(randomScalar(rng).Mod(Order()));
    for (const BigInt& k : scalars) {
      curvePoint want;
      // z = 0 marks infinity, the neutral start. For k = 0 the loop below does not run and this
      // stays the expected result.
      want = curvePoint{gfpZero, gfpOne, gfpZero, gfpZero};
      // Goes from the top bit down. For k = 5, binary 101, the accumulator becomes G, then 2G,
      // then 4G + G = 5G. The index is signed so that it can pass zero and end the loop.
      for (int b = static_cast<int>(k.BitLen()) - 1; b >= 0; --b) {
        form->curveDouble(want, want);
        if (k.Bit(b)) form->curveAdd(want, want, *gen.p);
      }
      const auto parts = curveLattice().decompose(k);
      // Each half may have up to 129 bits, one more than two limbs hold, so a third limb is needed
      // for the top bit.
      u64 k0[3] = {}, k1[3] = {};
      for (std::size_t j = 0; j < 3; ++j) {
        k0[j] = parts[0].Limb(j);
        k1[j] = parts[1].Limb(j);
      }
      curvePoint got;
      form->curveMulGLV(got, *gen.p, k0, k1);
      // The two routes can reach the same point with different z, so x and y can be compared only
      // after both are made affine.
      form->curveMakeAffine(want);
      form->curveMakeAffine(got);
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
    }
  }
  G1 p = g1(randomScalar(rng));
  p.Marshal();
  // The next step changes endo in place while p is still needed as it was, so this copy must have
  // a point of its own.
  G1 endo = p;
  // Multiplies x by beta and leaves y alone, which is the endomorphism itself. The result must
  // equal the multiplication by lambda below.
  portableForm().gfpMul(endo.p->x, endo.p->x, xiTo2PSquaredMinus2Over3);
  G1 viaLambda;
  viaLambda.ScalarMult(p, lambda());
  EXPECT_EQ(endo.Marshal(), viaLambda.Marshal());
}

TEST(Bn256G1Test, DecompositionIsShortAndExact) {
  std::mt19937_64 rng(7);
  const BigInt& r = Order();
  // Zero, the values on both sides of the order, and the ends of the 256-bit range. The scalars
  // are passed in without reduction.
  std::vector<BigInt> scalars = {BigInt(0), BigInt(1), r - BigInt(1), r, r + BigInt(1),
                                 BigInt(1).Lsh(256) - BigInt(1), BigInt(1).Lsh(255)};
  for (int i = 0; i < 500; ++i) scalars.push_back(randomScalar(rng));
  for (const BigInt& k : scalars) {
    SCOPED_TRACE(k.String());
    const auto parts = curveLattice().decompose(k);
    ASSERT_EQ(parts.size(), 2u);
    for (const auto& part : parts) {
      EXPECT_GE(part.Sign(), 0);
      // The bound that lets the multiplication test above store each half in three limbs.
      EXPECT_LE(part.BitLen(), 129u);
    }
    // The halves must recombine to k modulo the order: k0 + k1 * lambda = k.
    EXPECT_EQ((parts[0] + parts[1] * lambda() - k).Mod(r), BigInt(0));
    // Two bits, one for each half, can make no more than 3.
    for (std::uint8_t d : curveLattice().Multi(k)) EXPECT_LE(d, 3);
  }
}

TEST(Bn256G2Test, Decoding) {
  G2 gen = g2(BigInt(1));
  const auto enc = gen.Marshal();
  G2 e;
  auto rest = e.Unmarshal(enc);
  ASSERT_TRUE(rest.has_value()) << rest.error().message();
  EXPECT_EQ(e.Marshal(), enc);

  std::array<std::uint8_t, 128> zero{};
  rest = e.Unmarshal(zero);
  ASSERT_TRUE(rest.has_value());
  EXPECT_TRUE(isZeroes(e.Marshal()));

  auto bad = enc;
  // The changed coordinate is still in range, so the curve equation is what rejects it.
  bad[127] ^= 1;  // off the twist
  rest = e.Unmarshal(bad);
  ASSERT_FALSE(rest.has_value());
  EXPECT_EQ(rest.error().message(), "bn256: malformed point");

  rest = e.Unmarshal(std::span(enc).first(127));
  ASSERT_FALSE(rest.has_value());
  EXPECT_EQ(rest.error().message(), "bn256: not enough data");

  auto big = enc;
  // All ones is 2^256 - 1, above the modulus. The range error is expected here, not the malformed
  // point error. The local variable hides the helper function big in this scope.
  std::fill(big.begin() + 32, big.begin() + 64, 0xff);  // the real part of x
  rest = e.Unmarshal(big);
  ASSERT_FALSE(rest.has_value());
  EXPECT_EQ(rest.error().message(), "bn256: coordinate exceeds modulus");

  EXPECT_TRUE(isZeroes(g2(Order()).Marshal()));
}

TEST(Bn256PairingTest, CheckEdges) {
  // An empty product of pairings is 1, so the check holds.
  EXPECT_TRUE(PairingCheck({}, {}));
  const G1 p = g1(BigInt(7));
  const G2 q = g2(BigInt(11));
  const G1 inf1;
  const G2 inf2;
  EXPECT_TRUE(PairingCheck(std::vector{inf1}, std::vector{q}));
  EXPECT_TRUE(PairingCheck(std::vector{p}, std::vector{inf2}));
  // The pairing is the generators' pairing to the power 7 * 11 = 77, which is not a multiple of
  // the order, so it is not 1.
  EXPECT_FALSE(PairingCheck(std::vector{p}, std::vector{q}));
  G1 negP;
  negP.Neg(p);
  // The exponents cancel, 77 - 77 = 0. With p twice, as in the next check, they add up to 154 and
  // the product is not 1.
  EXPECT_TRUE(PairingCheck(std::vector{p, negP}, std::vector{q, q}));
  EXPECT_FALSE(PairingCheck(std::vector{p, p}, std::vector{q, q}));
  // Lists of different lengths give false.
  EXPECT_FALSE(PairingCheck(std::vector{p}, std::vector{q, q}));
}

TEST(Bn256PairingTest, Bilinear) {
  std::mt19937_64 rng(8);
  const G1 p = g1(randomScalar(rng));
  const G2 q = g2(randomScalar(rng));
  const GT e = Pair(p, q);
  EXPECT_FALSE(e.IsOne());
  GT er;
  // The target group has the same order, so raising to it must give 1.
  er.ScalarMult(e, Order());
  EXPECT_TRUE(er.IsOne());
  for (int i = 0; i < 3; ++i) {
    const BigInt a = randomScalar(rng), b = randomScalar(rng);
    G1 ap;
    ap.ScalarMult(p, a);
    G2 bq;
    bq.ScalarMult(q, b);
    GT want;
    // Scalars on either side move into the exponent: e(aP, bQ) = e(P, Q)^(ab). The product a * b
    // can reach 512 bits and is passed unreduced.
    want.ScalarMult(e, a * b);
    EXPECT_EQ(Pair(ap, bq), want);
  }
  G1 negP;
  negP.Neg(p);
  GT prod;
  // Add on GT combines pairing values as a product, so a pairing and its inverse give one.
  prod.Add(Pair(p, q), Pair(negP, q));
  EXPECT_TRUE(prod.IsOne());
  // e(aP, Q) e(-P, aQ) = 1 as a two-pair check.
  const BigInt a = randomScalar(rng);
  G1 ap;
  ap.ScalarMult(p, a);
  G2 aq;
  aq.ScalarMult(q, a);
  EXPECT_TRUE(PairingCheck(std::vector{ap, negP}, std::vector{q, aq}));
}

TEST(Bn256PairingTest, EveryFormEqualsPortable) {
  std::mt19937_64 rng(9);
  G1 p = g1(randomScalar(rng));
  G2 q = g2(randomScalar(rng));
  p.Marshal();
  q.Marshal();
  const auto forms = testing::runnableForms();
  gfP12 want, got;
  // runnableForms puts the portable form first, so its result is the reference for the others.
  forms.front()->miller(want, *q.p, *p.p);
  // Input and output are the same object, here and in the loop, so each form must work in place.
  forms.front()->finalExponentiation(want, want);
  for (const Form* form : forms) {
    SCOPED_TRACE(form->name);
    form->miller(got, *q.p, *p.p);
    form->finalExponentiation(got, got);
    EXPECT_EQ(got, want);
    // Checked on a copy, so nothing the call does to its argument can reach q, which the next form
    // still needs.
    twistPoint t = *q.p;
    EXPECT_TRUE(form->twistIsOnCurve(t));
  }
}

}  // namespace
}  // namespace ostrim::crypto::bn256
