/*
 * Checks the Ethash difficulty calculators against worked examples, against the bomb delay of each
 * fork and against public JSON vectors, and then the block reward and other constants. The
 * examples share a parent difficulty chosen for round steps, so an expected value can be split by
 * hand into the time adjustment and the bomb. The vector test maps each network name to a
 * calculator, skips names without one, and counts what it ran so that an empty run cannot pass.
 */
#include "consensus/ethash/difficulty.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "consensus/ethash/consensus.h"
#include "types/constants.h"

namespace ostrim::consensus::ethash {
namespace {

using math::BigInt;

// One adjustment step is the parent difficulty divided by 2048, here exactly 131072, so +1 step
// gives 268435456 + 131072 = 268566528.
constexpr std::uint64_t kParentDifficulty = 131072ull * 2048;  // 268435456

// Stands for a parent with uncles; what matters is that it differs from the hash of the empty
// list.
common::Hash unclesHash() { return common::HexToHash("0x01"); }

TEST(Difficulty, ByzantiumRule) {
  // The delay less one, because the calculator is given the parent's number and not the block's
  // own. The bomb is 2^(periods - 2), with periods = (parentNumber - D) / 100000 from two periods
  // up: D + 400000 gives four periods and adds 4.
  constexpr std::uint64_t D = 2999999;
  const common::Hash empty = types::EmptyUncleListHash();
  struct Case {
    const char* name;
    std::uint64_t time, parentTime;
    std::uint64_t parentDifficulty;
    std::uint64_t parentNumber;
    bool uncles;
    std::uint64_t want;
  };
  // The step count is 1, or 2 with uncles, less the elapsed seconds divided by 9. Nine seconds
  // give 1 - 1 = 0; 10000 seconds give 1 - 1111, raised to -99, so 268435456 - 99 * 131072 =
  // 255459328.
  const Case cases[] = {
      {"same second, no uncles: +1 step", 1000, 1000, kParentDifficulty, 0, false, 268566528},
      {"nine seconds, no uncles: no change", 1009, 1000, kParentDifficulty, 0, false, 268435456},
      {"nine seconds, uncles: +1 step", 1009, 1000, kParentDifficulty, 0, true, 268566528},
      {"long gap clamps at -99", 11000, 1000, kParentDifficulty, 0, false, 255459328},
      // -1 / 9 is -1 under Euclidean division (truncation would give 0 and +1 step).
      {"one second before the parent: +2 steps", 999, 1000, kParentDifficulty, 0, false, 268697600},
      {"never below the minimum", 11000, 1000, 131072, 0, false, 131072},
      {"two bomb periods add 2^0", 1009, 1000, kParentDifficulty, D + 200000, false, 268435457},
      {"one bomb period adds nothing", 1009, 1000, kParentDifficulty, D + 100000, false, 268435456},
      {"below the delay adds nothing", 1009, 1000, kParentDifficulty, 2000000, false, 268435456},
      {"four bomb periods add 2^2", 1009, 1000, kParentDifficulty, D + 400000, false, 268435460},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BigInt parent = BigInt::FromUint64(c.parentDifficulty);
    const BigInt got = DifficultyByzantium(c.time, c.parentTime, parent, c.parentNumber,
                                           c.uncles ? unclesHash() : empty);
    EXPECT_EQ(got, BigInt::FromUint64(c.want)) << got.String();
    // The calculator must not modify the parent difficulty it is handed.
    EXPECT_EQ(parent, BigInt::FromUint64(c.parentDifficulty));
  }
}

TEST(Difficulty, ATimeFarBeforeTheParentIsNotClamped) {
  // Only the downward step is bounded; -(2^64 - 1) / 9 rounds down to -2049638230412172402.
  const BigInt parent = BigInt::FromUint64(kParentDifficulty);
  // The time difference is -(2^64 - 1), which a signed 64-bit subtraction could not hold, so this
  // also checks the width of the arithmetic.
  const BigInt got = DifficultyByzantium(0, ~0ull, parent, 0, types::EmptyUncleListHash());
  EXPECT_EQ(got.String(), "268650182136584529641472");
}

TEST(Difficulty, EachCalculatorCountsItsOwnDelay) {
  const struct {
    const DifficultyCalculator& calc;
    std::uint64_t delay;
  } calcs[] = {
      {DifficultyGrayGlacier, 11400000},   {DifficultyArrowGlacier, 10700000},
      {DifficultyLondon, 9700000},         {DifficultyMuirGlacier, 9000000},
      {DifficultyConstantinople, 5000000}, {DifficultyByzantium, 3000000},
  };
  const BigInt parent = BigInt::FromUint64(kParentDifficulty);
  for (const auto& c : calcs) {
    SCOPED_TRACE(c.delay);
    EXPECT_EQ(c.calc.bombDelayFromParent(), c.delay - 1);
    const std::uint64_t d = c.delay - 1;
    auto at = [&](std::uint64_t parentNumber) {
      // Nine seconds without uncles make the time adjustment zero, so whatever differs from the
      // parent is the bomb.
      return c.calc(1009, 1000, parent, parentNumber, types::EmptyUncleListHash());
    };
    EXPECT_EQ(at(d + 200000), parent + BigInt(1));
    // One block short of the second full period, so nothing is added yet.
    EXPECT_EQ(at(d + 199999), parent);
    EXPECT_EQ(at(d + 300000), parent + BigInt(2));
    // A parent number below the delay must count as zero periods and not wrap around as an
    // unsigned difference.
    EXPECT_EQ(at(0), parent);
  }
}

// The public difficulty tests: each file names the rule set it was made with.
BigInt hexBig(const nlohmann::json& v) {
  std::string s = v.get<std::string>();
  // Drops the 0x prefix, which must be present because two characters are removed unconditionally.
  return *BigInt::FromString(s.substr(2), 16);
}

std::uint64_t hexU64(const nlohmann::json& v) { return hexBig(v).Uint64(); }

const DifficultyCalculator* calculatorFor(const std::string& network) {
  if (network == "Byzantium") return &DifficultyByzantium;
  if (network == "Constantinople") return &DifficultyConstantinople;
  if (network == "Berlin") return &DifficultyMuirGlacier;  // the EIP-2384 delay
  if (network == "London") return &DifficultyLondon;
  if (network == "ArrowGlacier") return &DifficultyArrowGlacier;
  if (network == "GrayGlacier") return &DifficultyGrayGlacier;
  return nullptr;  // Frontier and Homestead rules are not these calculators
}

TEST(Difficulty, PublicVectors) {
  const std::filesystem::path dir =
      std::filesystem::path(OSTRIM_SHARED_DATA) / "vectors/difficulty";
  // Without the data directory the test is reported as skipped, not as passed or failed.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no " << dir;
  std::size_t checked = 0;
  std::set<std::string> networks;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    const nlohmann::json doc = nlohmann::json::parse(in);
    for (const auto& [testName, test] : doc.items()) {
      for (const auto& [network, cases] : test.items()) {
        // This key sits beside the network names but holds no cases.
        if (network == "_info") continue;
        const DifficultyCalculator* calc = calculatorFor(network);
        if (!calc) continue;
        networks.insert(network);
        for (const auto& [caseName, c] : cases.items()) {
          SCOPED_TRACE(entry.path().filename().string() + " " + caseName);
          const BigInt parentDifficulty = hexBig(c["parentDifficulty"]);
          // The vectors give the parent's uncles as a number, and zero selects the empty-list
          // hash.
          const common::Hash uncleHash =
              hexU64(c["parentUncles"]) == 0 ? types::EmptyUncleListHash() : unclesHash();
          const std::uint64_t number = hexU64(c["currentBlockNumber"]);
          // Protects number - 1 below, which would wrap to 2^64 - 1 for block zero.
          ASSERT_GT(number, 0u);
          const BigInt got = (*calc)(hexU64(c["currentTimestamp"]), hexU64(c["parentTimestamp"]),
                                     parentDifficulty, number - 1, uncleHash);
          EXPECT_EQ(got, hexBig(c["currentDifficulty"])) << got.Text(16);
          ++checked;
        }
      }
    }
  }
  // Requires every network name that calculatorFor knows, so renamed or lost vector files fail
  // here instead of shrinking the coverage unnoticed.
  EXPECT_EQ(networks.size(), 6u);
  EXPECT_GT(checked, 800u);
}

TEST(EthashConstants, Values) {
  init();
  // Rewards are in wei: 5 * 10^18 is five ether.
  EXPECT_EQ(RewardFrontier, u256::Int(5000000000000000000ull));
  EXPECT_EQ(RewardByzantium, u256::Int(3000000000000000000ull));
  EXPECT_EQ(RewardConstantinople, u256::Int(2000000000000000000ull));
  EXPECT_EQ(Two256().Text(16), "1" + std::string(64, '0'));
  EXPECT_EQ(expDiffPeriod(), BigInt(100000));
  EXPECT_EQ(bigMinus99(), BigInt(-99));
  EXPECT_EQ(big10(), BigInt(10));
}

}  // namespace
}  // namespace ostrim::consensus::ethash
