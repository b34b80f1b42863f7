/*
 * Checks 256-bit integer arithmetic, conversion and text output in three ways: some results are
 * settled while compiling, randomized loops compare with GMP, and tables hold precomputed answers.
 * In the randomized tests Operands yields Int values, Z copies them into GMP integers, GMP
 * computes the exact unbounded result, and wrap reduces it to 256 bits for the comparison.
 * toSigned supplies the two's complement reading where sign matters, and fits256 tells whether an
 * overflow flag is due. Each randomized test seeds its own generator with a fixed number, so a
 * failure repeats on the next run.
 */
#include "common/u256/int.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "common/u256/big.h"
#include "common/u256/constants.h"

namespace ostrim::u256 {
namespace {

// The text must parse, 0x prefix included, because the result is dereferenced without a check.
constexpr Int H(std::string_view hex) { return *Int::FromHex(hex); }

// Compile-time checks: the arithmetic is usable in constant expressions.
static_assert(Int(7) + Int(5) == Int(12));
// Subtraction wraps modulo 2^256, so 0 - 1 is the all-ones word.
static_assert(Int() - Int(1) == Int::Max());
static_assert(Int(1) << 255u == H("0x8000000000000000000000000000000000000000000000000000000000000000"));
// Division and remainder by zero give zero, as in the EVM, instead of trapping.
static_assert(Int::Max() / Int(0) == Int() && Int::Max() % Int(0) == Int());
static_assert(H("0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141") / Int(2) ==
              H("0x7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0"));
static_assert(MulMod(Int::Max(), Int::Max(), Int(12345)) == Int(0x13b));
// The one-limb modulus paths, which use the hardware divide at run time, in constant evaluation.
static_assert(AddMod(Int::Max(), Int::Max(), Int(12345)) == Int(0xa9b));
// The modulus is 2^64 - 59, so 2^64 is congruent to 59 and 2^256 to 59^4 = 0xb8e571. Max is
// therefore 0xb8e570, and the sum of two of them is 0x171cae0.
static_assert(AddMod(Int::Max(), Int::Max(), Int(0xffffffffffffffc5)) == Int(0x171cae0));
static_assert(MulMod(Int::Max(), Int(3), Int(0xffffffffffffffc5)) == Int(0x22ab050));
static_assert(Int::Max() % Int(0xffffffffffffffc5) == Int(0xb8e570));
// The four-argument constructor takes the most significant limb first. With W = 2^64, (3W + 5)(7W
// + 11) = 21W^2 + (33 + 35)W + 55.
static_assert(Int(0, 0, 3, 5) * Int(0, 0, 7, 11) == Int(0, 21, 68, 55));
static_assert(U256Const100 == Int(100) && U256Const35 == Int(35));

// ---------------------------------------------------------------------------------------------
// GMP reference.

class Z {
 public:
  Z() { mpz_init(v); }
  explicit Z(const Int& x) {
    mpz_init(v);
    // Four 8-byte words, least significant first (-1), in native byte order (0), with no unused
    // bits: the layout of limbs.
    mpz_import(v, 4, -1, 8, 0, 0, x.limbs.data());
  }
  ~Z() { mpz_clear(v); }
  // A copied mpz_t would share its storage with the source, and both destructors would free it.
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
  mpz_t v;
};

Int wrap(const mpz_t z) {
  // z modulo 2^256 in two's complement.
  mpz_t m;
  mpz_init(m);
  // The floor remainder is never negative, so -1 becomes 2^256 - 1. It also bounds the value to
  // four limbs, which keeps the export below inside r.
  mpz_fdiv_r_2exp(m, z, 256);
  Int r;
  size_t count = 0;
  // GMP writes just the significant words, and none for zero. The upper limbs of a small result
  // therefore rely on r having started at zero.
  mpz_export(r.limbs.data(), &count, -1, 8, 0, 0, m);
  mpz_clear(m);
  return r;
}

std::string text(const mpz_t z, int base) {
  // mpz_sizeinbase leaves out the sign and the terminator, hence the two extra characters. It can
  // also be one too large in base 10, so the string is cut at the terminator afterwards.
  std::string s(mpz_sizeinbase(z, base) + 2, '\0');
  mpz_get_str(s.data(), base, z);
  s.resize(std::strlen(s.c_str()));
  return s;
}

// 2^256 - 1 has 256 binary digits and passes; 2^256 has 257 and fails. A negative value fails on
// its sign, since mpz_sizeinbase ignores it.
bool fits256(const mpz_t z) { return mpz_sgn(z) >= 0 && mpz_sizeinbase(z, 2) <= 256; }

// The signed reading of x as a GMP integer.
void toSigned(mpz_t out, const Int& x) {
  Z z(x);
  mpz_set(out, z.v);
  // With the top bit set the word stands for x - 2^256, so Max becomes -1 and 2^255 becomes
  // -2^255.
  if (x.IsNegative()) {
    mpz_t two256;
    mpz_init(two256);
    mpz_ui_pow_ui(two256, 2, 256);
    mpz_sub(out, out, two256);
    mpz_clear(two256);
  }
}

// Operands that reach the carries and the rare branches of long division: whole limbs of 0, 1,
// all ones, the top bit alone, and random limbs, over every length.
class Operands {
 public:
  // The standard fixes the output of mt19937_64, so a seed names the same raw sequence with any
  // library.
  explicit Operands(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t limb() {
    // Five of the eight outcomes are edge values. Uniform random limbs would almost never be all
    // zeros or all ones, and long carry chains would go untested.
    switch (rng_() % 8) {
      case 0: return 0;
      case 1: return 1;
      case 2: return ~0ull;
      case 3: return 1ull << 63;
      case 4: return (1ull << 63) - 1;
      default: return rng_();
    }
  }

  Int next() {
    Int x;
    // Fills zero to four limbs from the low end, so zero and short operands turn up regularly.
    const std::size_t n = rng_() % 5;
    for (std::size_t i = 0; i < n; ++i) x.limbs[i] = limb();
    // Now and then shifts by 0 to 63 bits, so the edge patterns also straddle limb boundaries.
    if (rng_() % 16 == 0) x = x >> static_cast<unsigned>(rng_() % 64);
    return x;
  }

  // A divisor that shares its top limbs with a dividend, which drives the quotient-digit
  // estimate to its limit.
  std::pair<Int, Int> nearPair() {
    Int d = next();
    Int u = d;
    // Replaces at most the three low limbs and leaves limbs[3] equal in both. When top is 0 the
    // two values are identical, and their quotient is 1 unless they are zero.
    const std::size_t top = rng_() % 4;
    for (std::size_t i = 0; i < top; ++i) u.limbs[i] = limb();
    // Moving the dividend up a limb drops its highest limb, and for shorter divisors it makes the
    // quotient longer.
    if (rng_() % 2) u = u << 64u;
    return {u, d};
  }

  // Draws from the same stream as next(), so adding or removing a call changes the operands that
  // follow it.
  std::uint64_t raw() { return rng_(); }

 private:
  std::mt19937_64 rng_;
};

constexpr int kRounds = 20000;

TEST(U256Differential, AddSubMulAgainstGmp) {
  Operands gen(1);
  for (int i = 0; i < kRounds; ++i) {
    const Int a = gen.next(), b = gen.next();
    Z za(a), zb(b), r;
    mpz_add(r.v, za.v, zb.v);
    ASSERT_EQ(a + b, wrap(r.v));
    const auto [sum, carry] = AddOverflow(a, b);
    ASSERT_EQ(sum, wrap(r.v));
    // Z holds the unwrapped sum, which may need 257 bits; a carry is due exactly when it does not
    // fit in 256.
    ASSERT_EQ(carry, !fits256(r.v));

    mpz_sub(r.v, za.v, zb.v);
    ASSERT_EQ(a - b, wrap(r.v));
    // GMP keeps the sign of the difference, so a borrow shows as a negative result.
    ASSERT_EQ(SubOverflow(a, b).second, mpz_sgn(r.v) < 0);

    mpz_mul(r.v, za.v, zb.v);
    ASSERT_EQ(a * b, wrap(r.v)) << a.Hex() << " * " << b.Hex();
    const auto [prod, over] = MulOverflow(a, b);
    ASSERT_EQ(prod, wrap(r.v));
    // The exact product can reach 512 bits. The wrapped value and the flag are checked separately,
    // because the low half must be right even on overflow.
    ASSERT_EQ(over, !fits256(r.v));
  }
}

TEST(U256Differential, DivisionAgainstGmp) {
  Operands gen(2);
  for (int i = 0; i < 4 * kRounds; ++i) {
    // Odd rounds use related operands, even rounds independent ones. The braces of std::pair{...}
    // fix left-to-right evaluation, so a and b do not swap between compilers.
    auto [a, b] = i % 2 ? gen.nearPair() : std::pair{gen.next(), gen.next()};
    Z za(a), zb(b), q, r;
    // GMP raises a division-by-zero error, so this case is checked against the zero convention and
    // never reaches mpz_tdiv_qr.
    if (b.IsZero()) {
      ASSERT_EQ(a / b, Int());
      ASSERT_EQ(a % b, Int());
      continue;
    }
    mpz_tdiv_qr(q.v, r.v, za.v, zb.v);
    const DivMod qr = UDivRem(a, b);
    ASSERT_EQ(qr.quot, wrap(q.v)) << a.Hex() << " / " << b.Hex();
    ASSERT_EQ(qr.rem, wrap(r.v)) << a.Hex() << " % " << b.Hex();
  }
}

TEST(U256Differential, SignedDivisionAgainstGmp) {
  Operands gen(3);
  for (int i = 0; i < kRounds; ++i) {
    Int a = gen.next(), b = gen.next();
    // Negating half of the operands gives short values with a set sign bit, such as -1 or -2^64,
    // which next() by itself seldom yields.
    if (gen.raw() % 2) a = -a;
    if (gen.raw() % 2) b = -b;
    if (b.IsZero()) {
      ASSERT_EQ(SDiv(a, b), Int());
      ASSERT_EQ(SMod(a, b), Int());
      continue;
    }
    Z sa, sb, q, r;
    toSigned(sa.v, a);
    toSigned(sb.v, b);
    mpz_tdiv_qr(q.v, r.v, sa.v, sb.v);  // truncation, as the EVM's SDIV and SMOD
    // -2^255 / -1 is 2^255 in GMP, one above the signed maximum; wrap turns it back into the
    // pattern of -2^255.
    ASSERT_EQ(SDiv(a, b), wrap(q.v)) << a.Hex() << " sdiv " << b.Hex();
    ASSERT_EQ(SMod(a, b), wrap(r.v)) << a.Hex() << " smod " << b.Hex();
    // mpz_cmp promises just the sign of its result, so it is normalized to -1, 0 or 1 before the
    // comparison.
    ASSERT_EQ(SCmp(a, b), mpz_cmp(sa.v, sb.v) < 0 ? -1 : mpz_cmp(sa.v, sb.v) > 0 ? 1 : 0);
  }
}

TEST(U256Differential, ModularArithmeticAgainstGmp) {
  Operands gen(4);
  for (int i = 0; i < kRounds; ++i) {
    const Int a = gen.next(), b = gen.next();
    const Int m = i % 3 ? gen.next() : gen.nearPair().second;
    Z za(a), zb(b), zm(m), r;
    if (m.IsZero()) {
      ASSERT_EQ(AddMod(a, b, m), Int());
      ASSERT_EQ(MulMod(a, b, m), Int());
      // A zero divisor gives a zero quotient and no overflow report.
      ASSERT_EQ(MulDivOverflow(a, b, m), std::pair(Int(), false));
      continue;
    }
    // GMP reduces the full 257-bit sum. A sum that wrapped at 256 bits before the reduction would
    // differ unless m divides 2^256.
    mpz_add(r.v, za.v, zb.v);
    mpz_mod(r.v, r.v, zm.v);
    ASSERT_EQ(AddMod(a, b, m), wrap(r.v)) << a.Hex() << " " << b.Hex() << " " << m.Hex();
    mpz_mul(r.v, za.v, zb.v);
    mpz_mod(r.v, r.v, zm.v);
    ASSERT_EQ(MulMod(a, b, m), wrap(r.v)) << a.Hex() << " " << b.Hex() << " " << m.Hex();

    mpz_mul(r.v, za.v, zb.v);
    mpz_tdiv_q(r.v, r.v, zm.v);
    const auto [q, over] = MulDivOverflow(a, b, m);
    ASSERT_EQ(q, wrap(r.v));
    // Overflow is judged on the quotient, not on the product: a product far above 256 bits is fine
    // if dividing by m brings it back into range.
    ASSERT_EQ(over, !fits256(r.v));
  }
}

TEST(U256Differential, ExpAgainstGmp) {
  Operands gen(5);
  Z two256;
  mpz_ui_pow_ui(two256.v, 2, 256);
  for (int i = 0; i < kRounds / 4; ++i) {
    const Int a = gen.next(), e = gen.next();
    Z za(a), ze(e), r;
    // Reducing modulo 2^256 during the exponentiation keeps the numbers small; the plain power
    // could not be stored for exponents this large.
    mpz_powm(r.v, za.v, ze.v, two256.v);
    ASSERT_EQ(Exp(a, e), wrap(r.v)) << a.Hex() << " ** " << e.Hex();
  }
}

TEST(U256Differential, ShiftsAndBytesAgainstGmp) {
  Operands gen(6);
  for (int i = 0; i < kRounds; ++i) {
    const Int a = i % 2 ? gen.next() : -gen.next();
    // Counts run from 0 to 299, past the word size, where left and logical right shifts must give
    // zero and Sar a word of sign bits.
    const unsigned n = static_cast<unsigned>(gen.raw() % 300);
    Z za(a), r, s;
    mpz_mul_2exp(r.v, za.v, n);
    ASSERT_EQ(Shl(a, n), wrap(r.v));
    ASSERT_EQ(Shl(a, Int(n)), wrap(r.v));
    mpz_fdiv_q_2exp(r.v, za.v, n);
    ASSERT_EQ(Shr(a, n), wrap(r.v));
    ASSERT_EQ(Shr(a, Int(n)), wrap(r.v));
    toSigned(s.v, a);
    mpz_fdiv_q_2exp(r.v, s.v, n);  // floor: an arithmetic shift
    ASSERT_EQ(Sar(a, n), wrap(r.v)) << a.Hex() << " sar " << n;
    ASSERT_EQ(Sar(a, Int(n)), wrap(r.v));

    const unsigned byteIndex = static_cast<unsigned>(gen.raw() % 40);
    const auto bytes = a.Bytes32();
    // Indexes 32 to 39 lie outside the word and must read as zero.
    ASSERT_EQ(Byte(Int(byteIndex), a), Int(byteIndex < 32 ? bytes[byteIndex] : 0));

    ASSERT_EQ(Int::FromBytes(bytes), a);
    Z back;
    // Order 1 means the most significant byte first, so this checks the byte order of Bytes32
    // independently of FromBytes.
    mpz_import(back.v, 32, 1, 1, 1, 0, bytes.data());
    ASSERT_EQ(mpz_cmp(back.v, za.v), 0);
    ASSERT_EQ(ToBig(a).Text(16), text(za.v, 16));
  }
}

TEST(U256Differential, TextAgainstGmp) {
  Operands gen(7);
  for (int i = 0; i < kRounds / 4; ++i) {
    const Int a = gen.next();
    Z za(a);
    const std::string dec = text(za.v, 10);
    EXPECT_EQ(a.Dec(), dec);
    EXPECT_EQ(a.Hex(), "0x" + text(za.v, 16));
    EXPECT_EQ(Int::FromDecimal(dec), a);
    EXPECT_EQ(a.Bytes().size(), a.ByteLen());
    // GMP reports one digit for zero, while BitLen reports 0.
    EXPECT_EQ(a.BitLen(), a.IsZero() ? 0u : mpz_sizeinbase(za.v, 2));
  }
}

// ---------------------------------------------------------------------------------------------
// Tables whose expected values were computed with python3's exact integers.

TEST(U256Signed, DivisionTable) {
  // The first row is -2^255 / -1, whose true quotient does not fit and wraps to the dividend. In
  // the last row -1 is smaller in magnitude than the divisor, so the quotient is 0 and the
  // remainder keeps the dividend's sign.
  struct Case {
    const char *a, *b, *sdiv, *smod;
  } cases[] = {
      {"0x8000000000000000000000000000000000000000000000000000000000000000", "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x8000000000000000000000000000000000000000000000000000000000000000", "0x0"},
      {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x1", "0x0"},
      {"0xfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe", "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x2", "0x0"},
      {"0x123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0", "0xfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe", "0xff6e5d4c3b2a19080091a2b3c4d5e6f7f870e961da52cb43bc34ad259e168f08", "0x0"},
      {"0x8000000000000000000000000000000000000000000000000000000000000000", "0x1", "0x8000000000000000000000000000000000000000000000000000000000000000", "0x0"},
      {"0x123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0", "0xff", "0x12469d15b06d4c4c3a05af369bdf0000f2d5a96e23ca61ea63ce2975b2e10", "0x0"},
      {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0", "0x0", "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SDiv(H(c.a), H(c.b)), H(c.sdiv)) << c.a << " / " << c.b;
    EXPECT_EQ(SMod(H(c.a), H(c.b)), H(c.smod)) << c.a << " % " << c.b;
  }
}

TEST(U256Signed, SignExtendTable) {
  // b is the index of the byte that holds the sign, counted from the least significant end. For b
  // = 1, bit 15 of 0x8000 is set and fills everything above it; for b = 15 the byte is 0x0f, so
  // the upper half is cleared. From 31 up the word is unchanged.
  struct Case {
    std::uint64_t b;
    const char *x, *want;
  } cases[] = {
      {0, "0xff", "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
      {0, "0x7f", "0x7f"},
      {1, "0x8000", "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff8000"},
      {30, "0x80000000000000000000000000000000000000000000000000000000000000", "0xff80000000000000000000000000000000000000000000000000000000000000"},
      {31, "0x8000000000000000000000000000000000000000000000000000000000000000", "0x8000000000000000000000000000000000000000000000000000000000000000"},
      {15, "0x123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0", "0xf1e2d3c4b5a69788796a5b4c3d2e1f0"},
      {200, "0x123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0", "0x123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0"},
  };
  for (const Case& c : cases) EXPECT_EQ(SignExtend(Int(c.b), H(c.x)), H(c.want)) << c.b;
  // The low limb of this index is 0, so code that read that limb alone would extend byte 0 and
  // return all ones.
  EXPECT_EQ(SignExtend(Int(1, 0, 0, 0), H("0xff")), H("0xff"));  // a huge byte index
}

TEST(U256Signed, SarTable) {
  const Int neg = H("0x8123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0");
  const Int pos = H("0x123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0");
  // The counts sit on both sides of a limb boundary (63, 64, 65) and of the word size (255, 256),
  // where carrying bits between limbs is easiest to get wrong.
  struct Case {
    unsigned n;
    const char *neg, *pos;
  } cases[] = {
      {0, "0x8123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0", "0x123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0"},
      {1, "0xc091a2b3c4d5e6f7ff6e5d4c3b2a1908078f169e25ad34bc43cb52da61e970f8", "0x91a2b3c4d5e6f7ff6e5d4c3b2a1908078f169e25ad34bc43cb52da61e970f8"},
      {63, "0xffffffffffffffff02468acf13579bdffdb97530eca864201e3c5a7896b4d2f1", "0x2468acf13579bdffdb97530eca864201e3c5a7896b4d2f1"},
      {64, "0xffffffffffffffff8123456789abcdeffedcba98765432100f1e2d3c4b5a6978", "0x123456789abcdeffedcba98765432100f1e2d3c4b5a6978"},
      {65, "0xffffffffffffffffc091a2b3c4d5e6f7ff6e5d4c3b2a1908078f169e25ad34bc", "0x91a2b3c4d5e6f7ff6e5d4c3b2a1908078f169e25ad34bc"},
      {128, "0xffffffffffffffffffffffffffffffff8123456789abcdeffedcba9876543210", "0x123456789abcdeffedcba9876543210"},
      {255, "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x0"},
      {256, "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sar(neg, c.n), H(c.neg)) << c.n;
    EXPECT_EQ(Sar(pos, c.n), H(c.pos)) << c.n;
  }
  // The count is 2^64 and its low limb is 0; taken alone, that limb would leave neg unshifted.
  EXPECT_EQ(Sar(neg, Int(0, 0, 1, 0)), Int::Max());  // counts beyond 64 bits
}

TEST(U256Arith, ExpAndModTable) {
  const Int x = H("0x123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0");
  EXPECT_EQ(Exp(Int(3), Int(200)), H("0xc21a937a76f3432ffd73d97e447606b683ecf6f6e4a7ae225bfaff1eaaf8b0a1"));
  EXPECT_EQ(Exp(H("0x9e3779b97f4a7c15f39cc0605cedc8341082276bf3a27251f86c6a11d0c18e95"),
                Int(0xd1b54a32d192ed03)),
            H("0x881c6b220751d7b13a09c24cb628e96856a4ef91bdedf1214d31413ed4c47fad"));
  // For an odd base this exponent gives the inverse modulo 2^256: three times 0xaa...ab is 2^257 +
  // 1, which wraps to 1.
  EXPECT_EQ(Exp(Int(3), Int::Max()), H("0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"));
  // Max acts as -1, and -1 to an odd power is -1.
  EXPECT_EQ(Exp(Int::Max(), Int::Max()), Int::Max());
  EXPECT_EQ(Exp(Int(2), Int(256)), Int());
  EXPECT_EQ(Exp(Int(), Int()), Int(1));
  EXPECT_EQ(AddMod(Int::Max(), Int::Max(), x), H("0x21ffffffffffffffc56cf47c038b129a21a930b83fc74ed81e"));
  EXPECT_EQ(MulMod(Int::Max(), Int::Max(), x), H("0x7b5ec8d7b706c154e4afd47088f6c7f81bf56650a38c679ee71201988192f1"));
  // Max is 1 modulo Max - 1, so the product reduces to x, which is already below the modulus.
  EXPECT_EQ(MulMod(Int::Max(), x, Int::Max() - Int(1)), x);
  // Dividing by 2^100 still leaves a quotient of about 405 bits, so q holds its low 256 bits and
  // the flag is set.
  const auto [q, over] = MulDivOverflow(Int::Max(), x, Int(1) << 100u);
  EXPECT_EQ(q, H("0xc4b5a69788796a5b4c3d2e1effedcba98765432100123456789abcdeff0e1d2c"));
  EXPECT_TRUE(over);
  EXPECT_EQ(MulDivOverflow(Int(6), Int(7), Int(4)), std::pair(Int(10), false));
}

// The paths chosen by operand size: one- and two-limb products, one-limb moduli (the smallest,
// the largest, a power of two), and sums that carry out of 256 bits.
TEST(U256Arith, SizeSpecificPathsAgainstGmp) {
  const Int edges[] = {Int(), Int(1), Int(2), Int(~0ull), Int(1ull << 63), Int(0, 0, 1, 0),
                       Int(0, 0, ~0ull, ~0ull), Int(0, 1, 0, 0), Int(1ull << 63, 0, 0, 0),
                       Int::Max(), Int::Max() - Int(1),
                       H("0x123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0")};
  // Runs every pair of edge values, and every nonzero edge value as modulus, so each combination
  // of operand lengths in the list is met.
  for (const Int& a : edges) {
    for (const Int& b : edges) {
      Z za(a), zb(b), r;
      mpz_mul(r.v, za.v, zb.v);
      ASSERT_EQ(a * b, wrap(r.v)) << a.Hex() << " * " << b.Hex();
      for (const Int& m : edges) {
        if (m.IsZero()) continue;
        Z zm(m);
        mpz_add(r.v, za.v, zb.v);
        mpz_mod(r.v, r.v, zm.v);
        ASSERT_EQ(AddMod(a, b, m), wrap(r.v)) << a.Hex() << " + " << b.Hex() << " mod " << m.Hex();
        // The product is computed again because the sum has overwritten r.
        mpz_mul(r.v, za.v, zb.v);
        mpz_mod(r.v, r.v, zm.v);
        ASSERT_EQ(MulMod(a, b, m), wrap(r.v)) << a.Hex() << " * " << b.Hex() << " mod " << m.Hex();
        mpz_mod(r.v, za.v, zm.v);
        ASSERT_EQ(a % m, wrap(r.v)) << a.Hex() << " % " << m.Hex();
        mpz_tdiv_q(r.v, za.v, zm.v);
        ASSERT_EQ(a / m, wrap(r.v)) << a.Hex() << " / " << m.Hex();
      }
    }
  }
}

TEST(U256Arith, ByteIndexesFromTheMostSignificantEnd) {
  const Int x = H("0x0123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0");
  EXPECT_EQ(Byte(Int(0), x), Int(0x01));
  EXPECT_EQ(Byte(Int(5), x), Int(0xab));
  EXPECT_EQ(Byte(Int(31), x), Int(0xf0));
  EXPECT_EQ(Byte(Int(32), x), Int());
  // The index is 2^128, whose low limb is 0; it must not be taken for byte 0, which is 0x01.
  EXPECT_EQ(Byte(Int(0, 1, 0, 0), x), Int());
}

TEST(U256Convert, FromBigReportsOverflowAndWrapsNegatives) {
  const math::BigInt two256 = math::BigInt(1).Lsh(256);
  EXPECT_EQ(FromBig(two256 - math::BigInt(1)), std::pair(Int::Max(), false));
  EXPECT_EQ(FromBig(two256), std::pair(Int(), true));
  EXPECT_EQ(FromBig(two256 + math::BigInt(5)), std::pair(Int(5), true));
  // Negative input wraps in two's complement, and -1 raises no flag because its magnitude fits in
  // 256 bits.
  EXPECT_EQ(FromBig(math::BigInt(-1)), std::pair(Int::Max(), false));
  EXPECT_EQ(FromBig(math::BigInt(0)), std::pair(Int(), false));
  EXPECT_EQ(ToBig(Int::Max()), two256 - math::BigInt(1));
}

TEST(U256Convert, FromBytesKeepsTheLast32) {
  // One byte too long: the leading 0xff falls off and the trailing 7 remains, as a big-endian
  // value reduced modulo 2^256.
  std::vector<std::uint8_t> b(33, 0);
  b[0] = 0xff;
  b[32] = 7;
  EXPECT_EQ(Int::FromBytes(b), Int(7));
  EXPECT_EQ(Int::FromBytes({}), Int());
  EXPECT_EQ(Int::FromBytes(std::vector<std::uint8_t>{1, 0}), Int(256));
}

TEST(U256Text, ParsersRejectMalformedText) {
  EXPECT_FALSE(Int::FromHex("0x"));
  EXPECT_FALSE(Int::FromHex("12"));
  EXPECT_FALSE(Int::FromHex("0x1g"));
  // A one and 64 zeros is 2^256, the first value that no longer fits. The decimal case below stops
  // at the same bound.
  EXPECT_FALSE(Int::FromHex("0x1" + std::string(64, '0')));
  EXPECT_EQ(Int::FromHex("0X00FF"), Int(255));
  EXPECT_FALSE(Int::FromDecimal(""));
  EXPECT_FALSE(Int::FromDecimal("-1"));
  EXPECT_FALSE(Int::FromDecimal(
      "115792089237316195423570985008687907853269984665640564039457584007913129639936"));
  EXPECT_EQ(Int::FromDecimal(
                "115792089237316195423570985008687907853269984665640564039457584007913129639935"),
            Int::Max());
}

TEST(U256Text, GoVerbs) {
  const Int v(255);
  EXPECT_EQ(Sprintf("%d %v %s %x %#x %X", v, v, v, v, v, v), "255 255 255 ff 0xff FF");
  EXPECT_EQ(Sprintf("%6d|%x", Int(), Int()), "     0|0");
  // Everything the big integer's formatter takes: other bases, signs, zero padding, precision.
  struct Case {
    const char* format;
    const char* want;
  } cases[] = {
      {"%b", "11111111"}, {"%o", "377"},        {"%#o", "0377"},       {"%O", "0o377"},
      {"%+v", "+255"},    {"% d", " 255"},      {"%08d", "00000255"},  {"%-6x|", "ff    |"},
      {"%.5x", "000ff"},  {"%#08x", "0x0000ff"}, {"%q", "%!q(big.Int=255)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sprintf(c.format, v), c.want) << c.format;
  EXPECT_EQ(Sprintf("%x", Int::Max()), std::string(64, 'f'));
}

}  // namespace
}  // namespace ostrim::u256
