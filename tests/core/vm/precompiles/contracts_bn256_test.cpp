// The BN254 precompiles against the public vectors (outputs, errors and Istanbul gas, byte for
// byte) and the edge cases of their input handling, at both price levels.

#include "core/vm/contracts_bn256.h"

#include <gtest/gtest.h>

#include <string>

#include "common/math/bigint.h"
#include "core/vm/errors.h"
#include "crypto/bn256/bn256.h"
#include "vectors.h"

namespace ostrim::vm {
namespace {

using testing::Bytes;
using testing::hex;

// The field prime p, parsed from decimal on the first call and kept for the run. Coordinates must
// lie below it, so the tests use it both to build bad input and to predict which error comes back.
const math::BigInt& modulus() {
  static const math::BigInt p = *math::BigInt::FromString(
      "21888242871839275222246405745257275088696311157297823662689037894645226208583", 10);
  return p;
}

// A value as the 32-byte word the precompiles read. If FillBytes refuses the value, the test is
// marked as failed, but the buffer is still returned.
Bytes word(const math::BigInt& v) {
  Bytes b(32);
  EXPECT_TRUE(v.FillBytes(b));
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The error the decoders give for the first coordinate at or above p, in decoding order.
std::string coordinateError(const Bytes& input) {
  // Only whole words are looked at, from the front, so a trailing partial word is ignored and the
  // first offender decides the text: p + 1 followed by p gives "exceeds", not "equals".
  for (std::size_t at = 0; at + 32 <= input.size(); at += 32) {
    const auto v = math::BigInt::FromBytes(std::span(input).subspan(at, 32));
    if (v == modulus()) return "bn256: coordinate equals modulus";
    if (v > modulus()) return "bn256: coordinate exceeds modulus";
  }
  // A vector labelled "coord >= p" without such a word ends up here, and the comparison in
  // runVectors then fails showing this text.
  return "no coordinate at or above p";
}

// Turns the error kind named in a vector file into the message the contract must give. Length and
// range are told apart here; any other kind falls through to the malformed point message.
std::string expectedError(const std::string& kind, const Bytes& input) {
  if (kind == "length not multiple of 192") return "bad elliptic curve pairing size";
  if (kind == "coord >= p") return coordinateError(input);
  // Off the curve, off the twist, or outside the order-r subgroup.
  return "bn256: malformed point";
}

// Both members are borrowed references, so the contracts must outlive the pair; the tests below
// keep them as locals for the whole call.
struct Pair {
  const PrecompiledContract& istanbul;
  const PrecompiledContract& byzantium;
};

// Runs every case of one file through both price levels. The file carries only the Istanbul price,
// so the Byzantium price comes in as a function of the input length. A missing file skips the
// test, while an empty case list fails it.
void runVectors(const std::string& file, const Pair& contracts,
                std::uint64_t (*byzantiumGas)(std::size_t)) {
  const auto doc = testing::readVectors("precompiles/bn254/" + file);
  if (!doc) GTEST_SKIP() << "no " << file;
  const auto& cases = (*doc)["cases"];
  ASSERT_FALSE(cases.empty());
  int failures = 0;
  for (const auto& c : cases) {
    const Bytes input = hex(c["input"].get<std::string>());
    SCOPED_TRACE(file + " case " + std::to_string(c["id"].get<int>()));
    const std::uint64_t gas = c["gas_eip1108"].get<std::uint64_t>();
    EXPECT_EQ(contracts.istanbul.RequiredGas(input), gas);
    EXPECT_EQ(contracts.byzantium.RequiredGas(input), byzantiumGas(input.size()));
    // The 7 spare units must come back in both branches below: the charge is exactly the required
    // gas, and a failing run does not use up the rest at this level.
    const PrecompileResult r = RunPrecompiledContract(contracts.istanbul, input, gas + 7);
    EXPECT_EQ(r.gasLeft, 7u);
    if (c["expected"].is_null()) {
      // A failed ASSERT leaves this helper at once, so the later cases of the file are not tried.
      ASSERT_TRUE(r.err) << "succeeded unexpectedly";
      EXPECT_TRUE(r.output.empty());
      EXPECT_EQ(r.err.message(), expectedError(c["error_kind"].get<std::string>(), input));
    } else {
      ASSERT_FALSE(r.err) << r.err.message();
      EXPECT_EQ(r.output, hex(c["expected"].get<std::string>()));
    }
    // The generous fixed supply covers up to 123 pairs at the Byzantium price (100000 + 80000 *
    // 123 = 9,940,000). The two levels may differ only in price, so output and success must match
    // the Istanbul run.
    const PrecompileResult b = RunPrecompiledContract(contracts.byzantium, input, 10'000'000);
    EXPECT_EQ(b.output, r.output);
    EXPECT_EQ(static_cast<bool>(b.err), static_cast<bool>(r.err));
    // HasFailure stays true once a check has failed, so every later case counts too: the loop ends
    // five cases after the first failing one, which keeps the log short.
    if (::testing::Test::HasFailure() && ++failures > 5) return;
  }
}

TEST(Bn256Precompiles, AddVectors) {
  const bn256AddIstanbul ist;
  const bn256AddByzantium byz;
  runVectors("ecadd.json", {ist, byz}, [](std::size_t) -> std::uint64_t { return 500; });
}

TEST(Bn256Precompiles, ScalarMulVectors) {
  const bn256ScalarMulIstanbul ist;
  const bn256ScalarMulByzantium byz;
  runVectors("ecmul.json", {ist, byz}, [](std::size_t) -> std::uint64_t { return 40000; });
}

TEST(Bn256Precompiles, PairingVectors) {
  const bn256PairingIstanbul ist;
  const bn256PairingByzantium byz;
  runVectors("ecpairing.json", {ist, byz},
             [](std::size_t n) -> std::uint64_t { return 100000 + 80000 * (n / 192); });
}

TEST(Bn256Precompiles, Gas) {
  const bn256PairingIstanbul ist;
  const bn256PairingByzantium byz;
  struct Case {
    std::size_t length;
    std::uint64_t istanbul, byzantium;
  };
  // The price counts whole 192-byte pairs and does not judge the length. 191 bytes cost as much as
  // none, and 385 bytes count as two pairs: 45000 + 2 * 34000 = 113000 and 100000 + 2 * 80000 =
  // 260000.
  for (const Case& c : {Case{0, 45000, 100000}, Case{191, 45000, 100000}, Case{192, 79000, 180000},
                        Case{385, 113000, 260000}}) {
    EXPECT_EQ(ist.RequiredGas(Bytes(c.length)), c.istanbul) << c.length;
    EXPECT_EQ(byz.RequiredGas(Bytes(c.length)), c.byzantium) << c.length;
  }
  EXPECT_EQ(bn256AddIstanbul().RequiredGas({}), 150u);
  EXPECT_EQ(bn256ScalarMulIstanbul().RequiredGas({}), 6000u);
}

TEST(Bn256Precompiles, Edges) {
  const math::BigInt& p = modulus();
  const Bytes one = word(1), two = word(2), zero = word(0);
  const Bytes g = cat({one, two});
  // The doubled generator comes from the curve package, so the expected bytes do not depend on the
  // addition under test.
  const Bytes twoG = [] {
    crypto::bn256::G1 e;
    e.ScalarBaseMult(2);
    const auto m = e.Marshal();
    return Bytes(m.begin(), m.end());
  }();
  // Negating a point keeps x and replaces y by p - y, so the negative of (1, 2) is (1, p - 2).
  const Bytes negG = cat({one, word(p - math::BigInt(2))});
  // Multiplying by the group order gives the point at infinity, which is encoded as 64 zero bytes.
  const Bytes order = word(crypto::bn256::Order());
  const Bytes zeros64(64, 0);

  struct Case {
    const char* name;
    // The functions are called directly, with no gas involved.
    Result<std::vector<std::uint8_t>> (*run)(std::span<const std::uint8_t>);
    Bytes input;
    Bytes want;
    // Null means the run must succeed and return want; otherwise want is unused and this is the
    // exact message.
    const char* err;
  };
  // Add and mul read missing bytes as zeros and ignore extra ones, so G plus nothing is G plus
  // infinity. Pairing instead refuses a length that is not a multiple of 192. The curve is y^2 =
  // x^3 + 3: (1, 2) fits, since 4 = 1 + 3, while (1, 1) does not.
  const Case cases[] = {
      {"add of nothing", runBn256Add, {}, zeros64, nullptr},
      {"G + G", runBn256Add, cat({g, g}), twoG, nullptr},
      {"G + -G", runBn256Add, cat({g, negG}), zeros64, nullptr},
      {"G + nothing", runBn256Add, g, g, nullptr},
      {"extra bytes after add", runBn256Add, cat({g, g, Bytes(40, 0xff)}), twoG, nullptr},
      {"second point off the curve", runBn256Add, cat({g, one, one}), {}, "bn256: malformed point"},
      {"mul by 0", runBn256ScalarMul, cat({g, zero}), zeros64, nullptr},
      {"mul by r", runBn256ScalarMul, cat({g, order}), zeros64, nullptr},
      {"mul by 1", runBn256ScalarMul, cat({g, one}), g, nullptr},
      {"mul by 2", runBn256ScalarMul, cat({g, two}), twoG, nullptr},
      {"mul without a scalar", runBn256ScalarMul, g, zeros64, nullptr},
      {"mul with a half scalar", runBn256ScalarMul, cat({g, Bytes(31, 0)}), zeros64, nullptr},
      {"extra bytes after mul", runBn256ScalarMul, cat({g, two, Bytes(5, 0xff)}), twoG, nullptr},
      {"mul of x = p", runBn256ScalarMul, cat({word(p), two, one}), {}, "bn256: coordinate equals modulus"},
      {"pairing of nothing", runBn256Pairing, {}, cat({Bytes(31, 0), Bytes{1}}), nullptr},
      {"191 bytes", runBn256Pairing, Bytes(191), {}, "bad elliptic curve pairing size"},
      {"193 bytes", runBn256Pairing, Bytes(193), {}, "bad elliptic curve pairing size"},
      {"two infinities", runBn256Pairing, Bytes(384), cat({Bytes(31, 0), Bytes{1}}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = c.run(c.input);
    if (c.err == nullptr) {
      ASSERT_TRUE(out.has_value()) << out.error().message();
      EXPECT_EQ(*out, c.want);
    } else {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().message(), c.err);
    }
  }
}

// Pairing input is a row of 192-byte chunks, each a 64-byte G1 point followed by a 128-byte G2
// point. The result is the word 1 if the product of all the pairings is the identity, else the
// word 0.
TEST(Bn256Precompiles, PairingChunks) {
  crypto::bn256::G2 q;
  q.ScalarBaseMult(5);
  const auto qm = q.Marshal();
  const Bytes qb(qm.begin(), qm.end());
  const Bytes g = cat({word(1), word(2)});
  const Bytes negG = cat({word(1), word(modulus() - math::BigInt(2))});
  const Bytes success = cat({Bytes(31, 0), Bytes{1}});
  const Bytes failure(32, 0);

  // A G1 point at infinity with any valid G2 point.
  EXPECT_EQ(*runBn256Pairing(cat({Bytes(64, 0), qb})), success);
  // A single pairing of two finite points is not the identity. That is a zero word, not an error.
  // Adding the chunk with -G and the same G2 point cancels it, as the next check shows.
  EXPECT_EQ(*runBn256Pairing(cat({g, qb})), failure);
  EXPECT_EQ(*runBn256Pairing(cat({g, qb, negG, qb})), success);
  // A coordinate equal to p in the second chunk, after a valid first one.
  Bytes bad = cat({g, qb, g, qb});
  const Bytes pw = word(modulus());
  // Skips the first chunk (192) and the G1 point of the second (64), so p lands in the first
  // coordinate word of the second G2 point.
  std::copy(pw.begin(), pw.end(), bad.begin() + 192 + 64);
  auto out = runBn256Pairing(bad);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "bn256: coordinate equals modulus");
  // The same chunks through the contract return the shared result bytes.
  const bn256PairingIstanbul ist;
  EXPECT_EQ(*ist.Run(cat({g, qb, negG, qb})), success);
}

}  // namespace
}  // namespace ostrim::vm
