#include "chain/config.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace ostrim::chain {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

ForkValue at(std::uint64_t n) { return JsonBigInt(math::BigInt::FromUint64(n)); }

// Bor settings that only know their two forks.
class FakeBor final : public BorConfig {
 public:
  FakeBor(std::uint64_t agra, std::uint64_t napoli)
      : agra_(math::BigInt::FromUint64(agra)), napoli_(math::BigInt::FromUint64(napoli)) {}
  const math::BigInt* GetAgraBlock() const override { return &agra_; }
  const math::BigInt* GetNapoliBlock() const override { return &napoli_; }
  // Comparing the low 64 bits is exact here, because the constructor only takes 64-bit values.
  bool IsAgra(std::uint64_t n) const override { return agra_.Uint64() <= n; }
  bool IsNapoli(std::uint64_t n) const override { return napoli_.Uint64() <= n; }
  std::string String() const override { return "bor"; }

 private:
  math::BigInt agra_, napoli_;
};

TEST(ForkTest, ForkedAtAndAfterItsBlockOnly) {
  EXPECT_TRUE(isForked(at(0), 0));
  EXPECT_FALSE(isForked(std::nullopt, 0));
  // An unset fork is inactive at every height, even at the largest possible block number, so it
  // must not be treated as block 0.
  EXPECT_FALSE(isForked(std::nullopt, kMax));
  EXPECT_FALSE(isForked(at(10), 9));
  EXPECT_TRUE(isForked(at(10), 10));
  EXPECT_TRUE(isForked(at(kMax), kMax));
  // Only the low 64 bits of a larger value take part.
  const ForkValue huge = JsonBigInt(math::BigInt::FromUint64(5) + math::BigInt(1).Lsh(64));
  EXPECT_TRUE(isForked(huge, 5));
  EXPECT_FALSE(isForked(huge, 4));

  EXPECT_TRUE(numEqual(std::nullopt, std::nullopt));
  EXPECT_FALSE(numEqual(at(0), std::nullopt));
  EXPECT_TRUE(numEqual(at(3), at(3)));
  EXPECT_FALSE(numEqual(at(3), huge));
}

TEST(ConfigTest, PetersburgFollowsConstantinopleOnlyWhenUnset) {
  Config c;
  c.ConstantinopleBlock = at(100);
  // Petersburg is unset, so it borrows Constantinople's block: inactive at 99, active at 100.
  EXPECT_FALSE(c.IsPetersburg(99));
  EXPECT_TRUE(c.IsPetersburg(100));
  c.PetersburgBlock = at(200);
  // Once set, its own block alone decides. Constantinople is active at 150, but Petersburg waits
  // for 200.
  EXPECT_FALSE(c.IsPetersburg(150));
  EXPECT_TRUE(c.IsPetersburg(200));
  c.PetersburgBlock = at(50);  // earlier than Constantinople: still its own block
  EXPECT_TRUE(c.IsPetersburg(50));
}

TEST(ConfigTest, BlobParametersDefaultWhenAbsent) {
  Config c;
  EXPECT_EQ(c.GetMinBlobGasPrice(), 1u);
  EXPECT_EQ(c.GetMaxBlobGasPerBlock(), 786432u);
  EXPECT_EQ(c.GetTargetBlobGasPerBlock(), 393216u);
  EXPECT_EQ(c.GetBlobGasPriceUpdateFraction(), 3338477u);
  // The count is the gas limit divided by the gas of one blob: 786432 / 131072 = 6.
  EXPECT_EQ(c.GetMaxBlobsPerBlock(), 6u);
  c.MaxBlobGasPerBlock = 262144;
  c.MinBlobGasPrice = 1000000000;
  // Follows the configured limit, not the default: 262144 / 131072 = 2.
  EXPECT_EQ(c.GetMaxBlobsPerBlock(), 2u);
  EXPECT_EQ(c.GetMinBlobGasPrice(), 1000000000u);
}

TEST(ConfigTest, BurntContractLookupByBlock) {
  const auto first = common::HexToAddress("0x000000000000000000000000000000000000dead");
  const auto second = common::HexToAddress("0xeCDD77cE6f146cCf5dab707941d318Bd50eeD2C9");
  Config c;
  EXPECT_EQ(c.GetBurntContract(0), std::nullopt);
  // Keys are block numbers as decimal text. Each address applies from its own block up to the one
  // before the next key, so 73099 still gives the first and 73100 the second.
  c.BurntContract = {{"0", first}, {"73100", second}};
  EXPECT_EQ(c.GetBurntContract(0), first);
  EXPECT_EQ(c.GetBurntContract(73099), first);
  EXPECT_EQ(c.GetBurntContract(73100), second);
  EXPECT_EQ(c.GetBurntContract(kMax), second);

  // Below the lowest key the greatest key answers; text order of the keys plays no part.
  c.BurntContract = {{"9", first}, {"10", second}};
  // As text "10" sorts before "9", but as numbers 9 is the lowest key. Block 0 lies below it and
  // therefore gets the address under 10.
  EXPECT_EQ(c.GetBurntContract(0), second);
  EXPECT_EQ(c.GetBurntContract(9), first);
  EXPECT_EQ(c.GetBurntContract(10), second);
  c.BurntContract = {{"19040000", first}};
  // With a single key the lowest and the greatest are the same, so that address answers for every
  // block.
  EXPECT_EQ(c.GetBurntContract(0), first);
}

TEST(ConfigTest, RulesAtABlock) {
  Config c;
  c.HomesteadBlock = at(0);
  c.ConstantinopleBlock = at(5);
  c.LondonBlock = at(10);
  c.CancunTime = at(1000);
  // The first argument is the block number and the second the time. London at block 10 and Cancun
  // at time 1000 are both one step away.
  Rules r = c.Rules(9, 999);
  EXPECT_EQ(r.ChainID, math::BigInt(0));  // no chain ID: zero
  EXPECT_TRUE(r.IsHomestead);
  // No Petersburg block is set; this comes from Constantinople at block 5.
  EXPECT_TRUE(r.IsPetersburg);
  EXPECT_FALSE(r.IsLondon);
  EXPECT_FALSE(r.IsCancun);
  EXPECT_FALSE(r.IsAura);
  r = c.Rules(10, 1000);
  EXPECT_TRUE(r.IsLondon);
  EXPECT_TRUE(r.IsCancun);
  // Time forks are judged one by one: an active Cancun does not switch on an unset Shanghai.
  EXPECT_FALSE(r.IsShanghai);

  c.ChainID = at(137);
  c.Bor = std::make_shared<FakeBor>(73100, 80000);
  // With bor settings present, Shanghai follows the Agra block. Even the largest time does not
  // activate it at block 73099, and time 0 does not hold it back at 73100.
  EXPECT_FALSE(c.Rules(73099, kMax).IsShanghai);
  EXPECT_TRUE(c.Rules(73100, 0).IsShanghai);
  EXPECT_FALSE(c.Rules(79999, 0).IsNapoli);
  EXPECT_TRUE(c.Rules(80000, 0).IsNapoli);
  EXPECT_EQ(c.Rules(0, 0).ChainID, math::BigInt(137));
  EXPECT_TRUE(c.IsAgra(73100));
  // Without bor settings there is no Agra block to reach, so the answer is false at any height.
  EXPECT_FALSE(Config{}.IsAgra(kMax));
}

TEST(ConfigTest, StringNamesEveryForkAndTheEngine) {
  Config c;
  c.ChainID = at(1);
  c.HomesteadBlock = at(1150000);
  // Too large for 64 bits, hence parsed from text.
  c.TerminalTotalDifficulty = JsonBigInt(*math::BigInt::FromString("58750000000000000000000", 10));
  c.ShanghaiTime = at(1681338455);
  c.Ethash = EthashConfig{};
  // Inserted with the larger address first, yet expected in ascending order, so the printed text
  // does not depend on insertion order. The expected addresses also carry mixed-case checksum
  // letters.
  c.NoPruneContracts = {
      {common::HexToAddress("0x4242424242424242424242424242424242424242"), true},
      {common::HexToAddress("0x00000000219ab540356cbb839cbe05303d7705fa"), true},
  };
  EXPECT_EQ(c.String(),
            "{ChainID: 1, Homestead: 1150000, DAO: <nil>, Tangerine Whistle: <nil>, Spurious "
            "Dragon: <nil>, Byzantium: <nil>, Constantinople: <nil>, Petersburg: <nil>, "
            "Istanbul: <nil>, Muir Glacier: <nil>, Berlin: <nil>, London: <nil>, Arrow Glacier: "
            "<nil>, Gray Glacier: <nil>, Terminal Total Difficulty: 58750000000000000000000, "
            "Merge Netsplit: <nil>, Shanghai: 1681338455, Cancun: <nil>, Prague: <nil>, Osaka: "
            "<nil>, Engine: ethash, NoPruneContracts: "
            "map[0x00000000219ab540356cBB839Cbe05303d7705Fa:true "
            "0x4242424242424242424242424242424242424242:true]}");
}

TEST(ConfigTest, EngineComesFromTheSettingsPresent) {
  struct Case {
    const char* name;
    void (*setup)(Config&);
    const char* want;
  };
  // The engine is named after the settings object that is present, not after the Consensus field.
  // When two are present, ethash wins over clique and bor wins over aura.
  const Case cases[] = {
      {"none, consensus set", [](Config& c) { c.Consensus = "ethash"; }, "unknown"},
      {"clique", [](Config& c) { c.Clique = CliqueConfig{}; }, "clique"},
      {"aura", [](Config& c) { c.Aura = AuRaConfig{}; }, "aura"},
      {"bor before aura",
       [](Config& c) {
         c.Aura = AuRaConfig{};
         c.Bor = std::make_shared<FakeBor>(1, 1);
       },
       "bor"},
      {"ethash first",
       [](Config& c) {
         c.Clique = CliqueConfig{};
         c.Ethash = EthashConfig{};
       },
       "ethash"},
  };
  for (const Case& tc : cases) {
    Config c;
    tc.setup(c);
    const std::string text = c.String();
    // Including the text up to the closing brace makes the match cover the whole engine name and
    // its place at the end.
    EXPECT_NE(text.find(std::string("Engine: ") + tc.want + ", NoPruneContracts: map[]}"),
              std::string::npos)
        << tc.name << ": " << text;
  }
}

}  // namespace
}  // namespace ostrim::chain
