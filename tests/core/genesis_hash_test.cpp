// Each known network's genesis block, built from its configuration and its built-in allocation,
// hashes to the network's published genesis hash.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/genesis_blocks.h"
#include "params/genesis_hashes.h"
#include "test_startup.h"
#include "trie_root.h"

namespace ostrim::core::testing {
namespace {

// One network: the name it is looked up by, the hash its genesis header must have and, for Chiado
// alone, a state root to use in place of a computed one.
struct GenesisCase {
  const char* chain;
  common::Hash hash;
  // Set where the state root is published and the allocation cannot be placed without an EVM.
  std::optional<common::Hash> knownRoot;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside GenesisCase.
// Failures then show the chain's name instead of the raw bytes of the struct.
void PrintTo(const GenesisCase& c, std::ostream* os) { *os << c.chain; }

class GenesisHash : public ::testing::TestWithParam<GenesisCase> {
 protected:
  static void SetUpTestSuite() { startDependencies(); }
};

TEST_P(GenesisHash, MatchesPublishedHash) {
  const GenesisCase& c = GetParam();
  // This check has to come before the lookup, since building the devnet's genesis without its
  // allocation ends the whole process, and the other networks' tests with it.
  if (std::string(c.chain) == "bor-devnet" && !hasPrealloc("allocs/bor_devnet.json")) {
    GTEST_SKIP() << "the bor devnet's allocation has no public source and is not built in";
  }
  const std::optional<types::Genesis> g = GenesisBlockByChainName(c.chain);
  ASSERT_TRUE(g.has_value());
  common::Hash root;
  if (c.knownRoot) {
    root = *c.knownRoot;
    // The allocation still decodes and holds the constructors that make that root.
    EXPECT_FALSE(GenesisStateRoot(g->Alloc).has_value());
  } else {
    const Result<common::Hash> computed = GenesisStateRoot(g->Alloc);
    ASSERT_TRUE(computed.has_value()) << computed.error().message();
    root = *computed;
  }
  // One hash covers the state root and the header fields together, so a mismatch does not tell
  // which of them is off. The field-by-field comparison in the genesis block tests helps to narrow
  // it down.
  EXPECT_EQ(GenesisHeader(*g, root).Hash(), c.hash) << c.chain;
}

INSTANTIATE_TEST_SUITE_P(
    Networks, GenesisHash,
    ::testing::Values(GenesisCase{"mainnet", params::MainnetGenesisHash, std::nullopt},
                      GenesisCase{"holesky", params::HoleskyGenesisHash, std::nullopt},
                      GenesisCase{"sepolia", params::SepoliaGenesisHash, std::nullopt},
                      GenesisCase{"goerli", params::GoerliGenesisHash, std::nullopt},
                      GenesisCase{"mumbai", params::MumbaiGenesisHash, std::nullopt},
                      GenesisCase{"amoy", params::AmoyGenesisHash, std::nullopt},
                      GenesisCase{"bor-mainnet", params::BorMainnetGenesisHash, std::nullopt},
                      GenesisCase{"bor-devnet", params::BorDevnetGenesisHash, std::nullopt},
                      GenesisCase{"gnosis", params::GnosisGenesisHash, std::nullopt},
                      GenesisCase{"chiado", params::ChiadoGenesisHash,
                                  params::ChiadoGenesisStateRoot}),
    [](const ::testing::TestParamInfo<GenesisCase>& info) {
      // GoogleTest allows no hyphen in a test name, so "bor-mainnet" becomes "bormainnet". Names
      // must still differ once the hyphens are gone.
      std::string name = info.param.chain;
      std::erase(name, '-');
      return name;
    });

// A plain test on the parameterized fixture: it runs once and has no parameter, so it must not
// call GetParam. Checking the root alone separates a fault in the allocation or the trie from one
// in the header.
TEST_F(GenesisHash, GnosisStateRootIsThePublishedOne) {
  const Result<common::Hash> root = GenesisStateRoot(GnosisGenesisBlock().Alloc);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root, params::GnosisGenesisStateRoot);
}

}  // namespace
}  // namespace ostrim::core::testing
