/*
 * These tests check the built-in network configurations against a fork schedule written out by
 * hand. A schedule names forks by string, two tables turn those names into member-function
 * pointers on the configuration, and a shared helper probes each predicate around its expected
 * start. The remaining tests look up configurations by name or accessor and check identity,
 * consensus engine settings, difficulty, blob and burnt-fee values. The fixture initialises the
 * package once before any of them runs.
 */
#include "params/networks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "base/format.h"
#include "chain/config.h"
#include "params/init.h"
#include "params/test_configs.h"

namespace ostrim::params {
namespace {

// Serves as the latest possible block or time. A predicate that is false even here belongs to a
// fork that is not scheduled at all.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The schedule each network is known to have, written out independently of the files.
struct Schedule {
  std::string name;
  std::uint64_t chainID;
  // A fork left out is expected never to start. The names must match the predicate table exactly,
  // because the helper walks that table and would not notice a misspelt name here as such.
  std::map<std::string, std::uint64_t> blocks;  // predicate name -> first block
  std::map<std::string, std::uint64_t> times;   // predicate name -> first time
};

// Gives the listed forks a start of 0, meaning active from genesis.
std::map<std::string, std::uint64_t> allAtZero(std::initializer_list<const char*> names) {
  std::map<std::string, std::uint64_t> m;
  for (const char* n : names) m[n] = 0;
  return m;
}

// Built once on first use and then shared by reference. Several networks start as copies of
// another's map, so editing a base map changes the expectations of those derived from it: sepolia
// comes from holesky, and amoy and bor-devnet come from sepolia.
const std::vector<Schedule>& schedules() {
  static const std::vector<Schedule> s = [] {
    const auto zeroThroughPetersburg = allAtZero({"Homestead", "TangerineWhistle",
                                                  "SpuriousDragon", "Byzantium",
                                                  "Constantinople", "Petersburg"});
    std::vector<Schedule> v;
    v.push_back({"mainnet", 1,
                 {{"Homestead", 1150000}, {"DAOFork", 1920000}, {"TangerineWhistle", 2463000},
                  {"SpuriousDragon", 2675000}, {"Byzantium", 4370000},
                  {"Constantinople", 7280000}, {"Petersburg", 7280000}, {"Istanbul", 9069000},
                  {"MuirGlacier", 9200000}, {"Berlin", 12244000}, {"London", 12965000},
                  {"ArrowGlacier", 13773000}, {"GrayGlacier", 15050000}},
                 {{"Shanghai", 1681338455}, {"Cancun", 1710338135}}});
    auto holesky = allAtZero({"Homestead", "TangerineWhistle", "SpuriousDragon", "Byzantium",
                              "Constantinople", "Petersburg", "Istanbul", "Berlin", "London"});
    v.push_back({"holesky", 17000, holesky, {{"Shanghai", 1696000704}, {"Cancun", 1707305664}}});
    auto sepolia = holesky;
    sepolia["MuirGlacier"] = 0;
    v.push_back({"sepolia", 11155111, sepolia,
                 {{"Shanghai", 1677557088}, {"Cancun", 1706655072}}});
    auto goerli = zeroThroughPetersburg;
    // insert() leaves existing keys untouched, so it suits forks that are not yet in the map.
    // Changing a start that is already there needs operator[].
    goerli.insert({{"Istanbul", 1561651}, {"Berlin", 4460644}, {"London", 5062605}});
    v.push_back({"goerli", 5, goerli, {{"Shanghai", 1678832736}, {"Cancun", 1705473120}}});
    auto mumbai = zeroThroughPetersburg;
    mumbai.insert({{"Istanbul", 2722000}, {"MuirGlacier", 2722000}, {"Berlin", 13996000},
                   {"London", 22640000}, {"Agra", 41874000}, {"Napoli", 45648608}});
    // The empty time map states that no time-based fork may ever be active on this network,
    // whatever the timestamp.
    v.push_back({"mumbai", 80001, mumbai, {}});
    auto amoy = sepolia;
    // London is already present with 0 from sepolia's copy, so this assignment replaces it with
    // 73100.
    amoy["London"] = 73100;
    amoy["Agra"] = 73100;
    amoy["Napoli"] = 5423600;
    v.push_back({"amoy", 80002, amoy, {}});
    auto borMainnet = zeroThroughPetersburg;
    borMainnet.insert({{"Istanbul", 3395000}, {"MuirGlacier", 3395000}, {"Berlin", 14750000},
                       {"London", 23850000}, {"Agra", 50523000}, {"Napoli", 54876000}});
    v.push_back({"bor-mainnet", 137, borMainnet, {}});
    auto borDevnet = sepolia;
    borDevnet["Agra"] = 100;
    borDevnet["Napoli"] = 100;
    v.push_back({"bor-devnet", 1337, borDevnet, {}});
    // Constantinople and Petersburg start later here and at different blocks, so they are kept out
    // of the zero set; otherwise the insert below would leave them at 0.
    auto gnosis = allAtZero({"Homestead", "TangerineWhistle", "SpuriousDragon", "Byzantium"});
    gnosis.insert({{"Constantinople", 1604400}, {"Petersburg", 2508800},
                   {"Istanbul", 7298030}, {"Berlin", 16101500}, {"London", 19040000}});
    v.push_back({"gnosis", 100, gnosis, {{"Shanghai", 1690889660}, {"Cancun", 1710181820}}});
    // The block forks equal holesky's, all from genesis, and just the two times differ.
    v.push_back({"chiado", 10200, holesky, {{"Shanghai", 1684934220}, {"Cancun", 1706724940}}});
    return v;
  }();
  return s;
}

using Predicate = bool (chain::Config::*)(std::uint64_t) const;

// Adding a predicate here makes it checked for every network, and those whose schedule lacks the
// name are then expected never to activate it.
const std::map<std::string, Predicate>& blockPredicates() {
  static const std::map<std::string, Predicate> m = {
      {"Homestead", &chain::Config::IsHomestead},
      {"DAOFork", &chain::Config::IsDAOFork},
      {"TangerineWhistle", &chain::Config::IsTangerineWhistle},
      {"SpuriousDragon", &chain::Config::IsSpuriousDragon},
      {"Byzantium", &chain::Config::IsByzantium},
      {"Constantinople", &chain::Config::IsConstantinople},
      {"Petersburg", &chain::Config::IsPetersburg},
      {"Istanbul", &chain::Config::IsIstanbul},
      {"MuirGlacier", &chain::Config::IsMuirGlacier},
      {"Berlin", &chain::Config::IsBerlin},
      {"London", &chain::Config::IsLondon},
      {"ArrowGlacier", &chain::Config::IsArrowGlacier},
      {"GrayGlacier", &chain::Config::IsGrayGlacier},
      {"Agra", &chain::Config::IsAgra},
      {"Napoli", &chain::Config::IsNapoli},
  };
  return m;
}

// Prague and Osaka appear in no schedule, so they must be off on all ten networks, even at the
// largest time.
const std::map<std::string, Predicate>& timePredicates() {
  static const std::map<std::string, Predicate> m = {
      {"Shanghai", &chain::Config::IsShanghai},
      {"Cancun", &chain::Config::IsCancun},
      {"Prague", &chain::Config::IsPrague},
      {"Osaka", &chain::Config::IsOsaka},
  };
  return m;
}

// Probes a predicate at its start, one step before it and at the maximum. For London on mainnet
// that means true at 12965000, false at 12964999 and true at kMax, which also shows that the fork
// stays on.
void expectBoundaries(const chain::Config& cfg, const std::string& net,
                      const std::map<std::string, Predicate>& preds,
                      const std::map<std::string, std::uint64_t>& want) {
  for (const auto& [fork, pred] : preds) {
    SCOPED_TRACE(net + " " + fork);
    const auto it = want.find(fork);
    // An unscheduled fork is probed at both ends of the range, which rules out a missing start
    // being read as 0.
    if (it == want.end()) {
      EXPECT_FALSE((cfg.*pred)(0));
      EXPECT_FALSE((cfg.*pred)(kMax));
      continue;
    }
    EXPECT_TRUE((cfg.*pred)(it->second));
    EXPECT_TRUE((cfg.*pred)(kMax));
    // With a start of 0 the subtraction would wrap round to kMax, where the fork is rightly
    // active, so genesis forks skip this probe.
    if (it->second > 0) {
      EXPECT_FALSE((cfg.*pred)(it->second - 1));
    }
  }
}

class NetworksTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once for the whole suite, before its first test, so the configurations
  // are in place for every test that uses the fixture.
  static void SetUpTestSuite() { init(); }
};

TEST_F(NetworksTest, EveryNetworkHasItsScheduleAtTheBoundaries) {
  for (const Schedule& s : schedules()) {
    const ConfigPtr cfg = ChainConfigByChainName(s.name);
    ASSERT_NE(cfg, nullptr) << s.name;
    ASSERT_TRUE(cfg->ChainID) << s.name;
    EXPECT_EQ(*cfg->ChainID, math::BigInt::FromUint64(s.chainID)) << s.name;
    expectBoundaries(*cfg, s.name, blockPredicates(), s.blocks);
    expectBoundaries(*cfg, s.name, timePredicates(), s.times);
  }
}

TEST_F(NetworksTest, EveryNetworkPassesTheForkOrderCheck) {
  for (const Schedule& s : schedules()) {
    // A true error value means that the order check failed, and its message explains which rule
    // was broken.
    const Error err = ChainConfigByChainName(s.name)->CheckConfigForkOrder();
    EXPECT_FALSE(err) << s.name << ": " << err.message();
  }
}

TEST_F(NetworksTest, BorNetworksStartShanghaiRulesAtAgra) {
  for (const char* net : {"mumbai", "amoy", "bor-mainnet", "bor-devnet"}) {
    const ConfigPtr cfg = ChainConfigByChainName(net);
    ASSERT_NE(cfg->Bor, nullptr) << net;
    // Agra starts above block 0 on these four networks, the lowest being 100 on bor-devnet, so
    // agra - 1 cannot wrap.
    const std::uint64_t agra = cfg->Bor->GetAgraBlock()->Uint64();
    // The largest time is passed before Agra and time 0 at Agra, which proves that the block alone
    // switches the Shanghai rules here.
    EXPECT_FALSE(cfg->Rules(agra - 1, kMax).IsShanghai) << net;
    EXPECT_TRUE(cfg->Rules(agra, 0).IsShanghai) << net;
    EXPECT_FALSE(cfg->Rules(agra, kMax).IsCancun) << net;
    // The rule set must agree with the predicate it is derived from; at block 0 both are false for
    // these networks.
    EXPECT_EQ(cfg->Rules(0, 0).IsNapoli, cfg->IsNapoli(0)) << net;
  }
  const ConfigPtr& borMainnet = BorMainnetChainConfig();
  EXPECT_TRUE(borMainnet->Bor->IsAgra(50523000));
  EXPECT_FALSE(borMainnet->Bor->IsAgra(50522999));
}

TEST_F(NetworksTest, IdentityAndEngineOfEachNetwork) {
  struct Case {
    const char* name;
    const char* chainName;
    const char* consensus;
    const char* engine;
  };
  const Case cases[] = {
      {"mainnet", "mainnet", "ethash", "ethash"},
      {"holesky", "", "", "unknown"},
      {"sepolia", "sepolia", "ethash", "ethash"},
      {"goerli", "goerli", "clique", "clique"},
      {"mumbai", "mumbai", "bor", "bor"},
      {"amoy", "amoy", "bor", "bor"},
      {"bor-mainnet", "bor-mainnet", "bor", "bor"},
      {"bor-devnet", "bor-devnet", "bor", "bor"},
      {"gnosis", "gnosis", "aura", "aura"},
      {"chiado", "chiado", "aura", "aura"},
  };
  for (const Case& c : cases) {
    const ConfigPtr cfg = ChainConfigByChainName(c.name);
    EXPECT_EQ(cfg->ChainName, c.chainName);
    EXPECT_EQ(cfg->Consensus, c.consensus);
    // The comma belongs to the searched text, so a longer engine name that merely begins with the
    // expected one does not match.
    EXPECT_NE(cfg->String().find(Sprintf("Engine: %s,", c.engine)), std::string::npos)
        << cfg->String();
  }
}

TEST_F(NetworksTest, NamesMatchExactly) {
  EXPECT_EQ(ChainConfigByChainName("Mainnet"), nullptr);
  EXPECT_EQ(ChainConfigByChainName(""), nullptr);
  EXPECT_EQ(ChainConfigByChainName("mainnet "), nullptr);
  // This compares pointers: the lookup by name and the accessor hand out the same configuration
  // object.
  EXPECT_EQ(ChainConfigByChainName("mainnet"), MainnetChainConfig());
  EXPECT_EQ(ChainConfigByChainName("dev"), DevCliqueConfig());
  // The dev chain shares ID 1337 with bor-devnet, so a chain ID alone does not identify a
  // configuration.
  EXPECT_EQ(*ChainConfigByChainName("dev")->ChainID, math::BigInt(1337));
}

// Mainnet's value, 58750000000000000000000, is far beyond the 64-bit maximum of about 1.8e19, and
// a double could not hold every digit of the chiado one. Comparing decimal text exposes any
// rounding on the way in.
TEST_F(NetworksTest, TerminalTotalDifficultiesKeepEveryDigit) {
  struct Case {
    const char* name;
    const char* ttd;
  };
  const Case cases[] = {
      {"mainnet", "58750000000000000000000"},
      {"holesky", "0"},
      {"sepolia", "17000000000000000"},
      {"goerli", "10790000"},
      {"gnosis", "8626000000000000000000058750000000000000000000"},
      {"chiado", "231707791542740786049188744689299064356246512"},
  };
  for (const Case& c : cases) {
    const ConfigPtr cfg = ChainConfigByChainName(c.name);
    ASSERT_TRUE(cfg->TerminalTotalDifficulty) << c.name;
    EXPECT_EQ(cfg->TerminalTotalDifficulty->String(), c.ttd);
    EXPECT_TRUE(cfg->TerminalTotalDifficultyPassed) << c.name;
  }
  // A network without the setting keeps it unset, which differs from holesky's explicit 0.
  EXPECT_FALSE(MumbaiChainConfig()->TerminalTotalDifficulty);
}

TEST_F(NetworksTest, BlobParametersAndBurntContracts) {
  EXPECT_EQ(GnosisChainConfig()->GetMaxBlobsPerBlock(), 2u);
  EXPECT_EQ(ChiadoChainConfig()->GetMinBlobGasPrice(), 1000000000u);
  EXPECT_EQ(MainnetChainConfig()->GetMaxBlobsPerBlock(), 6u);
  EXPECT_EQ(MainnetChainConfig()->GetBlobGasPriceUpdateFraction(), 3338477u);

  const ConfigPtr& amoy = AmoyChainConfig();
  const auto dead = common::HexToAddress("0x000000000000000000000000000000000000dead");
  const auto later = common::HexToAddress("0xeCDD77cE6f146cCf5dab707941d318Bd50eeD2C9");
  // An entry applies from its own key onwards: block 73099 still has the first contract and 73100
  // has the next one, which then holds up to the maximum.
  EXPECT_EQ(amoy->GetBurntContract(73099), dead);
  EXPECT_EQ(amoy->GetBurntContract(73100), later);
  EXPECT_EQ(amoy->GetBurntContract(kMax), later);
  // Below its only key, gnosis's schedule still answers with that key's contract.
  EXPECT_EQ(GnosisChainConfig()->GetBurntContract(0),
            common::HexToAddress("0x6BBe78ee9e474842Dbd4AB4987b3CeFE88426A92"));
  // bor-devnet's lowest key is above block 0, so early blocks take the later contract.
  const ConfigPtr& devnet = BorDevnetChainConfig();
  EXPECT_EQ(devnet->GetBurntContract(0), devnet->GetBurntContract(41874000));
  // The two contracts have to differ, or the equality just above could not show which of them
  // block 0 receives.
  EXPECT_NE(devnet->GetBurntContract(22640000), devnet->GetBurntContract(41874000));
  // A configuration with no burnt-contract schedule answers with no value, not with a zero
  // address.
  EXPECT_EQ(MainnetChainConfig()->GetBurntContract(20000000), std::nullopt);
}

// bor-devnet publishes no specification: its burnt-fee contracts are mumbai's under the same
// block keys and its block allocations are empty stand-ins (the README says so).
TEST_F(NetworksTest, BorDevnetStandIns) {
  const ConfigPtr& devnet = BorDevnetChainConfig();
  const ConfigPtr& mumbai = MumbaiChainConfig();
  // The elements are spelled as std::uint64_t so that the list has one type, the one
  // GetBurntContract() takes.
  for (const std::uint64_t block : {std::uint64_t{22640000}, std::uint64_t{41874000}}) {
    EXPECT_EQ(devnet->GetBurntContract(block), mumbai->GetBurntContract(block)) << block;
  }
  const nlohmann::json bor = nlohmann::json::parse(devnet->BorJSON.bytes);
  ASSERT_TRUE(bor.contains("blockAlloc"));
  // Parsed values are compared, so whitespace and key order in the stored bytes do not matter.
  EXPECT_EQ(bor["blockAlloc"], nlohmann::json::parse(R"({"0":{},"41874000":{}})"));
}

TEST_F(NetworksTest, EngineSettingsAreRead) {
  const ConfigPtr& goerli = GoerliChainConfig();
  // The engine section is asserted before its fields are read, because a network that uses another
  // engine need not have one.
  ASSERT_TRUE(goerli->Clique);
  EXPECT_EQ(goerli->Clique->Period, 15u);
  EXPECT_EQ(goerli->Clique->Epoch, 30000u);

  const ConfigPtr& gnosis = GnosisChainConfig();
  ASSERT_TRUE(gnosis->Aura);
  // The file writes "posdaoTransition"; the field's key is "PosdaoTransition".
  EXPECT_EQ(gnosis->Aura->PosdaoTransition, 9186425u);
  EXPECT_EQ(gnosis->Aura->StepDuration, 5u);
  ASSERT_TRUE(gnosis->Aura->Validators);
  EXPECT_EQ(gnosis->Aura->Validators->Multi.size(), 3u);
  // The count is asserted first because at() throws when the block is missing.
  ASSERT_EQ(gnosis->Aura->RewriteBytecode.count(21735000), 1u);
  // The map goes from block to contracts and their replacement code; begin() takes the first
  // contract at that block, and the length check catches truncated code.
  EXPECT_EQ(gnosis->Aura->RewriteBytecode.at(21735000).begin()->second.size(), 7645u);
  EXPECT_TRUE(gnosis->Rules(0, 0).IsAura);
  EXPECT_EQ(ChiadoChainConfig()->Aura->PosdaoTransition, 0u);
  ASSERT_TRUE(ChiadoChainConfig()->Aura->Validators);
  // Multi is keyed by the block at which a validator set takes over, and at() requires that exact
  // key.
  EXPECT_EQ(ChiadoChainConfig()->Aura->Validators->Multi.at(67334).List.size(), 7u);

  EXPECT_EQ(MainnetChainConfig()->NoPruneContracts.size(), 1u);
  EXPECT_EQ(MainnetChainConfig()->NoPruneContracts.count(
                common::HexToAddress("0x00000000219ab540356cBB839Cbe05303d7705Fa")),
            1u);
}

TEST_F(NetworksTest, TestConfigurations) {
  const ConfigPtr& allForks = AllForksEthashTestConfig();
  EXPECT_TRUE(allForks->IsGrayGlacier(0));
  EXPECT_TRUE(allForks->IsCancun(0));
  // Being false at the largest time means that Prague is unset in this configuration, not merely
  // scheduled for later.
  EXPECT_FALSE(allForks->IsPrague(kMax));
  EXPECT_TRUE(allForks->TerminalTotalDifficultyPassed);
  EXPECT_EQ(allForks->ChainName, "");

  const ConfigPtr& berlin = BerlinEthashTestConfig();
  EXPECT_TRUE(berlin->IsBerlin(0));
  EXPECT_FALSE(berlin->IsLondon(kMax));
  EXPECT_TRUE(berlin->IsMuirGlacier(0));

  // These are flags already worked out for one point of the chain. They accumulate, so Petersburg
  // stays true alongside Berlin while the later forks are false.
  const chain::Rules& rules = BerlinTestRules();
  EXPECT_EQ(rules.ChainID, math::BigInt(1337));
  EXPECT_TRUE(rules.IsBerlin);
  EXPECT_TRUE(rules.IsPetersburg);
  EXPECT_FALSE(rules.IsLondon);
  EXPECT_FALSE(rules.IsShanghai);
  EXPECT_FALSE(rules.IsAura);

  const ConfigPtr& aura = LondonAuraTestConfig();
  EXPECT_EQ(*aura->ChainID, math::BigInt(1));
  EXPECT_TRUE(aura->IsLondon(0));
  EXPECT_TRUE(aura->Rules(0, 0).IsAura);
  EXPECT_NE(aura->String().find("Engine: aura,"), std::string::npos);

  const ConfigPtr& dev = DevCliqueConfig();
  ASSERT_TRUE(dev->Clique);
  EXPECT_EQ(dev->Clique->Epoch, 30000u);
  EXPECT_TRUE(dev->IsLondon(0));
  EXPECT_FALSE(dev->IsArrowGlacier(kMax));

  // The list holds pointers to the shared handles, so nothing is copied and the loop dereferences
  // twice.
  for (const ConfigPtr* cfg : {&allForks, &berlin, &aura, &dev}) {
    EXPECT_FALSE((*cfg)->CheckConfigForkOrder());
  }
}

}  // namespace
}  // namespace ostrim::params
