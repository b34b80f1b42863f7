/*
 * Covers the common dispatch, which charges gas and then runs a contract, and the older
 * precompiles: the hashes, the identity copy, ecrecover and the BLAKE2 compression function. The
 * dispatch is tested with a stub that counts its runs, the others mostly by calling RequiredGas
 * and Run directly. Ecrecover tests share a fixture that builds one valid input, which each test
 * then alters in a copy.
 */
#include "core/vm/contracts.h"

#include <gtest/gtest.h>

#include "core/vm/errors.h"
#include "crypto/curve_order.h"
#include "vectors.h"

namespace ostrim::vm {
namespace {

using testing::Bytes;
using testing::hex;

// A contract that counts its runs, to see when the dispatch does not run one.
class Counting final : public PrecompiledContract {
 public:
  explicit Counting(std::uint64_t gas) : gas_(gas) {}
  // The price is fixed at construction, so a test can set the supply exactly at, above or below
  // it.
  std::uint64_t RequiredGas(std::span<const std::uint8_t>) const override { return gas_; }
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> in) const override {
    ++runs;
    return std::vector<std::uint8_t>(in.begin(), in.end());
  }
  // Mutable because Run is const in the interface but has to count.
  mutable int runs = 0;

 private:
  std::uint64_t gas_;
};

TEST(RunPrecompiledContract, ChargesBeforeRunning) {
  const Bytes input{1, 2, 3};
  Counting c(100);
  auto exact = RunPrecompiledContract(c, input, 100);
  EXPECT_FALSE(exact.err);
  EXPECT_EQ(exact.gasLeft, 0u);
  EXPECT_EQ(exact.output, input);
  EXPECT_EQ(c.runs, 1);

  auto more = RunPrecompiledContract(c, input, 250);
  EXPECT_EQ(more.gasLeft, 150u);

  // One unit short of the price: the whole supply is lost, the output is empty and the run count
  // stays at 2, so the contract was not entered.
  auto short1 = RunPrecompiledContract(c, input, 99);
  EXPECT_EQ(short1.err, ErrOutOfGas());
  EXPECT_EQ(short1.gasLeft, 0u);
  EXPECT_TRUE(short1.output.empty());
  EXPECT_EQ(c.runs, 2);
}

// A wrong input length is priced at 0, so the charge succeeds even with no gas at all. The run
// then reports the length error, not out of gas, and the supply comes back untouched.
TEST(RunPrecompiledContract, FreeInputErrorKeepsTheSuppliedGas) {
  const blake2F f;
  for (std::uint64_t gas : {0u, 7u}) {
    auto r = RunPrecompiledContract(f, Bytes(212), gas);
    EXPECT_EQ(r.err, errBlake2FInputLength());
    EXPECT_EQ(r.gasLeft, gas);
  }
}

// The first three prices are a base plus a rate per 32-byte word, rounded up: 60 + 12, 600 + 120
// and 15 + 3. So 33 bytes are two words and cost 84, 840 and 21. Ecrecover costs the same at each
// length.
TEST(PrecompileGas, LinearContracts) {
  const sha256hash sha;
  const ripemd160hash ripemd;
  const dataCopy identity;
  const ecrecover rec;
  struct Case {
    std::size_t n;
    std::uint64_t sha, ripemd, identity;
  } cases[] = {{0, 60, 600, 15}, {1, 72, 720, 18}, {32, 72, 720, 18}, {33, 84, 840, 21},
               {1024, 444, 4440, 111}};
  for (const Case& c : cases) {
    const Bytes in(c.n);
    EXPECT_EQ(sha.RequiredGas(in), c.sha) << c.n;
    EXPECT_EQ(ripemd.RequiredGas(in), c.ripemd) << c.n;
    EXPECT_EQ(identity.RequiredGas(in), c.identity) << c.n;
    EXPECT_EQ(rec.RequiredGas(in), 3000u);
  }
}

TEST(PrecompileHashes, DigestsAndIdentity) {
  const Bytes abc{'a', 'b', 'c'};
  EXPECT_EQ(*sha256hash().Run({}),
            hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_EQ(*sha256hash().Run(abc),
            hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // The RIPEMD-160 digest has 20 bytes and is padded with 12 zero bytes on the left to fill a
  // word.
  EXPECT_EQ(*ripemd160hash().Run({}),
            hex("0000000000000000000000009c1185a5c5e9fc54612808977ee8f548b2258d31"));
  EXPECT_EQ(*ripemd160hash().Run(abc),
            hex("0000000000000000000000008eb208f7e05d987a9b044a8e98c6b087f15a0bfc"));
  EXPECT_EQ(*dataCopy().Run(abc), abc);
  EXPECT_TRUE(dataCopy().Run({})->empty());
}

// Builds a valid ecrecover input and the expected answer from the EIP-155 example. Without the
// vector file, the skip in SetUp keeps the test bodies from running.
class Ecrecover : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto vec = testing::readVectors("misc/eip155.json");
    if (!vec) GTEST_SKIP() << "misc/eip155.json not present";
    // hash | 31 zero bytes and v = 27 + recovery id | r | s
    input = hex((*vec)["signing_hash"].get<std::string>());
    // Growing the hash to 64 bytes fills the second word with zeros, and its last byte then takes
    // v.
    input.resize(64);
    input[63] = static_cast<std::uint8_t>(27 + (*vec)["recovery_id"].get<int>());
    const Bytes r = hex((*vec)["r_hex"].get<std::string>());
    const Bytes s = hex((*vec)["s_hex"].get<std::string>());
    input.insert(input.end(), r.begin(), r.end());
    input.insert(input.end(), s.begin(), s.end());
    // The answer is the 20-byte address, padded on the left with 12 zeros to a full word.
    want = Bytes(12);
    const Bytes sender = hex((*vec)["sender"].get<std::string>());
    want.insert(want.end(), sender.begin(), sender.end());
  }

  Bytes run(const Bytes& in) const {
    auto out = ecrecover().Run(in);
    EXPECT_TRUE(out.has_value());  // never an error
    // If the run fails, the single byte 1 stands in: it matches neither the empty output nor a
    // 32-byte answer, so the caller's check fails too.
    return out ? *out : Bytes{1};
  }

  Bytes input;
  Bytes want;
};

TEST_F(Ecrecover, RecoversTheSigner) {
  ASSERT_EQ(input.size(), 128u);
  EXPECT_EQ(run(input), want);
  // Bytes after the first 128 must not change the result.
  Bytes longer = input;
  longer.insert(longer.end(), {0xde, 0xad, 0xbe, 0xef});
  EXPECT_EQ(run(longer), want);
}

TEST_F(Ecrecover, UnusableSignaturesGiveEmptyOutput) {
  const auto n = crypto::curveOrderN.Bytes32();
  // Applies a change to a copy, so each case starts from the valid input.
  const auto with = [&](auto change) {
    Bytes in = input;
    change(in);
    return in;
  };
  // The v word must be 27 or 28 as a whole number, so a set byte at offset 40, inside its upper
  // part, spoils it just as a wrong last byte does. r and s must lie between 1 and N - 1. None of
  // these is an error; the output is just empty.
  const std::pair<const char*, Bytes> cases[] = {
      {"empty input", {}},
      {"v = 29", with([](Bytes& in) { in[63] = 29; })},
      {"v = 0", with([](Bytes& in) { in[63] = 0; })},
      {"non-zero byte above v", with([](Bytes& in) { in[40] = 1; })},
      {"s = N", with([&](Bytes& in) { std::copy(n.begin(), n.end(), in.begin() + 96); })},
      {"r = 0", [&] {
         Bytes in(input.begin(), input.begin() + 64);  // hash and v
         in.resize(96);                                  // r = 0
         in.insert(in.end(), input.begin() + 96, input.end());
         return in;
       }()},
      {"r and s cut off", with([](Bytes& in) { in.resize(64); })},
  };
  for (const auto& [name, in] : cases) EXPECT_TRUE(run(in).empty()) << name;
}

TEST_F(Ecrecover, UpperHalfSIsAccepted) {
  // s' = N - s with the other recovery id signs the same hash with the same key.
  Bytes in = input;
  const auto s = u256::Int::FromBytes(std::span(in).subspan(96, 32));
  // Negating s has the same effect as negating the signature's curve point, whose y then has the
  // other parity. The recovery id must therefore switch between 27 and 28 to give the same key.
  const auto flipped = (crypto::curveOrderN - s).Bytes32();
  std::copy(flipped.begin(), flipped.end(), in.begin() + 96);
  in[63] = in[63] == 27 ? 28 : 27;
  EXPECT_EQ(run(in), want);
}

TEST(Blake2F, Eip152Vectors) {
  const auto vec = testing::readVectors("precompiles/blake2f.json");
  if (!vec) GTEST_SKIP() << "precompiles/blake2f.json not present";
  const blake2F f;
  int checked = 0;
  for (const auto& v : (*vec)["vectors"]) {
    const int number = v["vector"].get<int>();
    // Vector 8 runs 2^32 - 1 rounds; it has its own test below.
    if (number == 8) continue;
    const Bytes in = hex(v["input"].get<std::string>());
    auto out = f.Run(in);
    if (v["expected_output"].is_null()) {
      ASSERT_FALSE(out.has_value()) << number;
      // The failing vectors have either a wrong length, which costs nothing, or the right 213
      // bytes with a bad final flag. The latter still pays for its 12 rounds, as the price does
      // not depend on the flag.
      const bool lengthError = in.size() != 213;
      EXPECT_EQ(out.error(), lengthError ? errBlake2FInputLength() : errBlake2FFinalFlag());
      EXPECT_EQ(f.RequiredGas(in), lengthError ? 0u : 12u) << number;
    } else {
      ASSERT_TRUE(out.has_value()) << number;
      EXPECT_EQ(*out, hex(v["expected_output"].get<std::string>())) << number;
      EXPECT_EQ(f.RequiredGas(in), v["gas"].get<std::uint64_t>()) << number;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 8);
}

// 2^32 - 1 rounds take about a minute even in the Release build, so this runs from
// scripts/long-checks rather than under ctest.
TEST(Blake2F, DISABLED_Eip152VectorWithMaximalRounds) {
  const auto vec = testing::readVectors("precompiles/blake2f.json");
  if (!vec) GTEST_SKIP() << "precompiles/blake2f.json not present";
  // Picks the entry by position, which relies on the file listing the vectors by number from 0.
  const auto& v = (*vec)["vectors"][8];
  const Bytes in = hex(v["input"].get<std::string>());
  // The price is one unit per round, so it equals the round count.
  EXPECT_EQ(blake2F().RequiredGas(in), 4294967295u);
  EXPECT_EQ(*blake2F().Run(in), hex(v["expected_output"].get<std::string>()));
}

}  // namespace
}  // namespace ostrim::vm
