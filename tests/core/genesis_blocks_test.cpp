/*
 * Checks the genesis records: their lookup by chain name, their header values and the account
 * allocations read from built-in files. A record is built anew on each call but points to the one
 * shared chain configuration. Header values are compared with a shared data file, and that test is
 * skipped when the file cannot be opened. A missing allocation is not an error value but the end
 * of the process, so it is tested in a child process.
 */
#include "core/genesis_blocks.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chain/config.h"
#include "common/hexutility/hex.h"
#include "core/embedded_data.h"
#include "params/networks.h"
#include "test_startup.h"

namespace ostrim::core {
namespace {

class GenesisBlocks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::startDependencies(); }
};

TEST_F(GenesisBlocks, ByChainNameIsExact) {
  // Near misses of real names: other case, a trailing space, an underscore for the hyphen. Each
  // must give nullopt, not the closest network.
  for (const char* name : {"dev", "Mainnet", "", "mainnet ", "bor_mainnet", "MUMBAI"}) {
    EXPECT_FALSE(GenesisBlockByChainName(name).has_value()) << '"' << name << '"';
  }
  const std::optional<types::Genesis> g = GenesisBlockByChainName("sepolia");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->Config, params::SepoliaChainConfig());
}

TEST_F(GenesisBlocks, EachCallBuildsANewRecordOnTheSharedConfig) {
  types::Genesis a = AmoyGenesisBlock();
  const types::Genesis b = AmoyGenesisBlock();
  // Comparing the raw pointers demands the same configuration object, not just an equal one, so a
  // change to it would show in both records.
  EXPECT_EQ(a.Config.get(), b.Config.get());
  EXPECT_EQ(a.Alloc, b.Alloc);
  EXPECT_EQ(a.Timestamp, b.Timestamp);
  // Distinct records: changing one leaves the other.
  a.Alloc.clear();
  a.ExtraData.push_back(1);
  EXPECT_FALSE(b.Alloc.empty());
  // Holds only because Amoy's extra data is empty to begin with.
  EXPECT_TRUE(b.ExtraData.empty());
}

// The header values agree with the networks' published genesis files.
TEST_F(GenesisBlocks, HeaderValuesMatchPublishedGenesis) {
  const std::string path = std::string(OSTRIM_SHARED_DATA) + "/genesis/headers.json";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << "no " << path;
  const nlohmann::json doc = nlohmann::json::parse(in);
  int checked = 0;
  for (const auto& [chain, entry] : doc.items()) {
    // Entries without a genesis object are passed over, and the count at the end makes sure that
    // enough of them were compared.
    if (!entry.contains("genesis") || !entry["genesis"].is_object()) continue;
    const nlohmann::json& want = entry["genesis"];
    const std::optional<types::Genesis> g = GenesisBlockByChainName(chain);
    ASSERT_TRUE(g.has_value()) << chain;
    EXPECT_EQ(g->Nonce, want["nonce"].get<std::uint64_t>()) << chain;
    EXPECT_EQ(g->Timestamp, want["timestamp"].get<std::uint64_t>()) << chain;
    EXPECT_EQ(g->ExtraData, hexutility::FromHex(want["extraData"].get<std::string>())) << chain;
    EXPECT_EQ(g->GasLimit, want["gasLimit"].get<std::uint64_t>()) << chain;
    EXPECT_EQ(g->Difficulty, math::BigInt::FromUint64(want["difficulty"].get<std::uint64_t>()))
        << chain;
    // The number and the parent hash are not read from the file: a genesis block has number 0 and
    // no parent.
    EXPECT_EQ(g->Number, 0u);
    EXPECT_FALSE(g->BaseFee.has_value()) << chain;
    EXPECT_TRUE(g->ParentHash.IsZero());
    // The seal is expected only where the file gives one; elsewhere it must be empty, so a stray
    // seal is caught as well.
    if (want.contains("auRaSeal")) {
      EXPECT_EQ(g->AuRaSeal, hexutility::FromHex(want["auRaSeal"].get<std::string>())) << chain;
    } else {
      EXPECT_TRUE(g->AuRaSeal.empty()) << chain;
    }
    EXPECT_EQ(g->Config, params::ChainConfigByChainName(chain)) << chain;
    ++checked;
  }
  // Keeps the test from passing when the file holds few or no usable entries.
  EXPECT_GE(checked, 9);
}

TEST_F(GenesisBlocks, AllocationsHoldEveryAccountOfTheirFile) {
  struct Case {
    const char* file;
    std::size_t accounts;
  };
  for (const Case& c : {Case{"allocs/mainnet.json", 8893}, Case{"allocs/holesky.json", 317},
                        Case{"allocs/sepolia.json", 15}, Case{"allocs/goerli.json", 260},
                        Case{"allocs/gnosis.json", 4}, Case{"allocs/chiado.json", 23},
                        Case{"allocs/bor_mainnet.json", 10}, Case{"allocs/mumbai.json", 8},
                        Case{"allocs/amoy.json", 4}}) {
    // The size counts distinct addresses, so an account that is dropped or merged with another
    // changes it.
    EXPECT_EQ(readPrealloc(c.file).size(), c.accounts) << c.file;
  }
}

TEST_F(GenesisBlocks, AmoyKeysWithoutPrefixRead) {
  const types::GenesisAlloc alloc = AmoyGenesisBlock().Alloc;
  // The address is parsed from its prefixed form, so it is found only if the file's bare key
  // decoded to the same bytes.
  EXPECT_TRUE(alloc.contains(common::HexToAddress("0x0000000000000000000000000000000000001010")));
}

TEST_F(GenesisBlocks, MissingAllocationFileStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The text is a regular expression searched for in the child's stderr, so its dots match any
  // character.
  EXPECT_EXIT(readPrealloc("allocs/nowhere.json"), ::testing::ExitedWithCode(2),
              "Could not open genesis preallocation for allocs/nowhere.json: open "
              "allocs/nowhere.json: file does not exist");
}

// Without its allocation in the build, the bor devnet's genesis cannot be made.
TEST_F(GenesisBlocks, BorDevnetNeedsItsAllocation) {
  // Both kinds of build are valid. With the file, the record must carry the devnet's
  // configuration; without it, the lookup by name must end the process just as a direct read of a
  // missing file does.
  if (hasPrealloc("allocs/bor_devnet.json")) {
    EXPECT_EQ(BorDevnetGenesisBlock().Config, params::BorDevnetChainConfig());
    return;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(GenesisBlockByChainName("bor-devnet"), ::testing::ExitedWithCode(2),
              "Could not open genesis preallocation for allocs/bor_devnet.json");
}

}  // namespace
}  // namespace ostrim::core
