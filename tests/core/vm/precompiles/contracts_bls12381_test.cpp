/*
 * Runs the nine BLS12-381 precompiles against JSON vectors and then against inputs built by hand
 * at the edges of the encoding. The contract objects and the table binding them to vector names
 * are shared constants, and the later tests call the same objects directly. Gas comes from
 * RequiredGas and results from Run, which takes no gas, so pricing and execution are checked
 * apart. The decoders are also called on their own, to tell an encoding error from a subgroup
 * error raised later by a contract.
 */
#include "core/vm/contracts_bls12381.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/vm/errors.h"
#include "vectors.h"

namespace ostrim::vm {
namespace {

using testing::Bytes;
using testing::hex;

struct VectorFile {
  const char* name;
  const PrecompiledContract& contract;
};

const bls12381G1Add g1Add;
const bls12381G1Mul g1Mul;
const bls12381G1MultiExp g1MultiExp;
const bls12381G2Add g2Add;
const bls12381G2Mul g2Mul;
const bls12381G2MultiExp g2MultiExp;
const bls12381Pairing pairing;
const bls12381MapFpToG1 mapG1;
const bls12381MapFp2ToG2 mapG2;

const VectorFile kFiles[] = {
    {"add_G1_bls", g1Add},           {"mul_G1_bls", g1Mul},
    {"multiexp_G1_bls", g1MultiExp}, {"add_G2_bls", g2Add},
    {"mul_G2_bls", g2Mul},           {"multiexp_G2_bls", g2MultiExp},
    {"pairing_check_bls", pairing},  {"map_fp_to_G1_bls", mapG1},
    {"map_fp2_to_G2_bls", mapG2},
};

TEST(BLS12381, EIP2537Vectors) {
  int successes = 0, failures = 0;
  for (const VectorFile& f : kFiles) {
    auto ok = testing::readVectors(std::string("precompiles/bls12381/") + f.name + ".json");
    auto bad = testing::readVectors(std::string("precompiles/bls12381/fail-") + f.name + ".json");
    ASSERT_TRUE(ok && bad) << f.name << ": vectors/precompiles/bls12381 missing";
    for (const auto& c : *ok) {
      const std::string name = c["Name"];
      const Bytes input = hex(c["Input"].get<std::string>());
      EXPECT_EQ(f.contract.RequiredGas(input), c["Gas"].get<std::uint64_t>()) << name;
      auto out = f.contract.Run(input);
      ASSERT_TRUE(out.has_value()) << name << ": " << out.error().message();
      EXPECT_EQ(*out, hex(c["Expected"].get<std::string>())) << name;
      ++successes;
    }
    for (const auto& c : *bad) {
      const std::string name = c["Name"];
      auto out = f.contract.Run(hex(c["Input"].get<std::string>()));
      ASSERT_FALSE(out.has_value()) << name;
      EXPECT_EQ(out.error().message(), c["ExpectedError"].get<std::string>()) << name;
      ++failures;
    }
  }
  // Exact totals catch vector files that are truncated or empty, which the loops above would pass
  // without a check. Adding or removing vectors means changing these numbers.
  EXPECT_EQ(successes, 83);
  EXPECT_EQ(failures, 59);
}

// Only whole pairs are priced, so 159 bytes cost 0 and 161 cost the same as 160. A multiexp costs
// pairs * multiplication price * discount / 1000: one G1 pair is 12000 * 1200 / 1000 = 14400, and
// 200 pairs are 200 * 12000 * 174 / 1000 = 417600. A pairing is 65000 plus 43000 for each whole
// 384-byte pair.
TEST(BLS12381, MultiExpGas) {
  const struct {
    const PrecompiledContract& contract;
    std::size_t length;
    std::uint64_t gas;
  } cases[] = {
      {g1MultiExp, 0, 0},           {g1MultiExp, 159, 0},         {g1MultiExp, 160, 14400},
      {g1MultiExp, 161, 14400},     {g1MultiExp, 320, 21312},     {g1MultiExp, 128 * 160, 267264},
      {g1MultiExp, 200 * 160, 417600}, {g2MultiExp, 288, 54000},  {g2MultiExp, 287, 0},
      {pairing, 0, 65000},          {pairing, 384, 108000},       {pairing, 383, 65000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.contract.RequiredGas(Bytes(c.length)), c.gas) << c.length;
  }
  EXPECT_EQ(bls12381MultiExpDiscount(1), 1200u);
  EXPECT_EQ(bls12381MultiExpDiscount(128), 174u);
  // Past 128 pairs the discount stays at its last value.
  EXPECT_EQ(bls12381MultiExpDiscount(1000000), 174u);
}

// Zero bytes encode valid points and field elements, so the length is the only thing wrong here.
// Length 0 is refused too, although it is a multiple of the pair size.
TEST(BLS12381, InputLengths) {
  const struct {
    const PrecompiledContract& contract;
    std::size_t length;
  } cases[] = {
      {g1Add, 255}, {g1Add, 257}, {g1MultiExp, 0}, {g1MultiExp, 161}, {g2MultiExp, 289},
      {pairing, 0}, {pairing, 385}, {mapG1, 63}, {mapG1, 65}, {mapG2, 127},
  };
  for (const auto& c : cases) {
    auto out = c.contract.Run(Bytes(c.length));
    ASSERT_FALSE(out.has_value()) << c.length;
    EXPECT_EQ(out.error(), errBLSInputLength()) << c.length;
  }
  // Malformed input priced at 0 still runs, with any gas, and reports the length.
  auto run = RunPrecompiledContract(g1MultiExp, Bytes(), 0);
  EXPECT_EQ(run.err, errBLSInputLength());
  EXPECT_EQ(run.gasLeft, 0u);
}

// A field element takes 64 bytes: 16 that must be zero, then 48 holding a big-endian value below
// the modulus p. Index 15 is therefore the last padding byte and index 63 the lowest byte of the
// value.
TEST(BLS12381, FieldElements) {
  Bytes fe(64, 0);
  fe[63] = 1;
  EXPECT_TRUE(decodeBLS12381FieldElement(fe).has_value());
  fe[15] = 1;
  EXPECT_EQ(decodeBLS12381FieldElement(fe).error(), errBLSFieldElementTopBytes());
  const Bytes p = hex(
      "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab");
  Bytes atP(16, 0);
  atP.insert(atP.end(), p.begin(), p.end());
  EXPECT_EQ(decodeBLS12381FieldElement(atP).error().message(), "invalid fp.Element encoding");
  // The last byte goes from 0xab to 0xaa without a borrow, giving the largest value accepted.
  atP[63] -= 1;  // p - 1
  EXPECT_TRUE(decodeBLS12381FieldElement(atP).has_value());
  EXPECT_EQ(decodeBLS12381FieldElement(Bytes(63)).error().message(),
            "invalid field element length");
  EXPECT_EQ(decodePointG1(Bytes(127)).error().message(), "invalid g1 point length");
  EXPECT_EQ(decodePointG2(Bytes(255)).error().message(), "invalid g2 point length");

  Bytes fp2(128, 0);
  fp2[70] = 1;  // among bytes 64 to 79: the top bytes of c1
  EXPECT_EQ(mapG2.Run(fp2).error(), errBLSFieldElementTopBytes());
}

// The first 128 bytes of the draft's subgroup-failure vector: on the curve, outside the subgroup.
Bytes nonSubgroupG1() {
  auto bad = testing::readVectors("precompiles/bls12381/fail-mul_G1_bls.json");
  for (const auto& c : *bad) {
    if (c["Name"] == "bls_g1mul_g1_not_in_correct_subgroup") {
      Bytes in = hex(c["Input"].get<std::string>());
      return Bytes(in.begin(), in.begin() + 128);
    }
  }
  // Empty means the named vector was not found; the caller's size check turns that into a test
  // failure.
  return {};
}

TEST(BLS12381, InfinityAndSubgroups) {
  EXPECT_EQ(*g1Add.Run(Bytes(256)), Bytes(128));
  EXPECT_EQ(*g2Add.Run(Bytes(512)), Bytes(256));

  const Bytes outside = nonSubgroupG1();
  ASSERT_EQ(outside.size(), 128u);
  // Decoding checks the curve but not the subgroup, so the subgroup errors below come from the
  // contracts.
  ASSERT_TRUE(decodePointG1(outside).has_value());
  Bytes plusInfinity = outside;
  plusInfinity.resize(256, 0);
  EXPECT_EQ(*g1Add.Run(plusInfinity), outside);  // addition takes any curve point

  Bytes mul = outside;
  mul.resize(160, 0);
  // Bytes 128 to 159 are the big-endian scalar, here 2. One point and one scalar make 160 bytes, a
  // valid input for both contracts.
  mul[159] = 2;
  EXPECT_EQ(g1Mul.Run(mul).error(), errBLSG1Subgroup());
  EXPECT_EQ(g1MultiExp.Run(mul).error(), errBLSG1Subgroup());

  Bytes pair = outside;
  // The zeros added are a G2 point at infinity. The G1 point is still checked, though such a pair
  // would contribute only the identity.
  pair.resize(384, 0);
  EXPECT_EQ(pairing.Run(pair).error(), errBLSG1Subgroup());
  // Pairs with the point at infinity contribute the identity: the check holds.
  Bytes one(32, 0);
  one[31] = 1;
  EXPECT_EQ(*pairing.Run(Bytes(384 * 2)), one);

  Bytes offCurve(256, 0);
  // Byte 127 ends the y coordinate. The curve is y^2 = x^3 + 4, and 1 is not 4.
  offCurve[127] = 1;  // (0, 1)
  EXPECT_EQ(g1Add.Run(offCurve).error().message(), "invalid point: not on curve");
}

}  // namespace
}  // namespace ostrim::vm
