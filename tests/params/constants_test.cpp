/*
 * These tests compare the built-in genesis hashes and protocol constants with independent values.
 * The hashes are checked against a JSON file found through a path set at build time, while the
 * protocol constants are checked against literals.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/hash.h"
#include "params/genesis_hashes.h"
#include "params/protocol_params.h"

namespace ostrim::params {
namespace {

TEST(GenesisHashesTest, MatchThePublishedGenesisBlocks) {
  const std::filesystem::path path =
      std::filesystem::path(OSTRIM_SHARED_DATA) / "genesis" / "verification.json";
  std::ifstream in(path);
  // Skipping leaves the test at once, so without the data file the bor-devnet check at the end
  // does not run either.
  if (!in) GTEST_SKIP() << "no " << path;
  const nlohmann::json v = nlohmann::json::parse(in);
  struct Case {
    const char* net;
    const char* key;
    common::Hash want;
  };
  const Case cases[] = {
      {"mainnet", "computedHash", MainnetGenesisHash},
      {"holesky", "computedHash", HoleskyGenesisHash},
      {"sepolia", "computedHash", SepoliaGenesisHash},
      {"goerli", "computedHash", GoerliGenesisHash},
      {"mumbai", "computedHash", MumbaiGenesisHash},
      {"amoy", "computedHash", AmoyGenesisHash},
      {"bor-mainnet", "computedHash", BorMainnetGenesisHash},
      {"gnosis", "computedHash", GnosisGenesisHash},
      {"chiado", "computedHash", ChiadoGenesisHash},
      {"gnosis", "stateRoot", GnosisGenesisStateRoot},
      {"chiado", "stateRoot", ChiadoGenesisStateRoot},
  };
  for (const Case& c : cases) {
    // v is const, and indexing a const nlohmann object with a missing key is undefined, so the
    // network's presence is asserted before the lookup.
    ASSERT_TRUE(v.contains(c.net)) << c.net;
    EXPECT_EQ(common::HexToHash(v[c.net][c.key].get<std::string>()), c.want)
        << c.net << " " << c.key;
  }
  // bor-devnet's genesis has no public source; its hash stands as given.
  EXPECT_EQ(BorDevnetGenesisHash.Hex(),
            "0x5a06b25b0c6530708ea0b98a3409290e39dce6be7f558493aeb6e4b99a172a87");
}

TEST(ProtocolParamsTest, FixedValues) {
  // Building the string from the array's full range makes a trailing terminator or padding byte
  // count as a difference.
  EXPECT_EQ(std::string(DAOForkBlockExtra.begin(), DAOForkBlockExtra.end()), "dao-hard-fork");
  EXPECT_EQ(DAOForkExtraRange, 10u);
  EXPECT_EQ(DAORefundContract.MarshalText(), "0xbf4ed7b27f1d666546e30d74d50d173d20bca754");
  // Hex() writes the address in mixed case, unlike the lower-case MarshalText() above, so the
  // letter case here is part of the expectation.
  EXPECT_EQ(BeaconRootsAddress.Hex(), "0x000F3df6D732807Ef1319fB7B8bB8522d0Beac02");
  EXPECT_EQ(DifficultyBoundDivisor(), math::BigInt(2048));
  EXPECT_EQ(MinimumDifficulty(), math::BigInt(131072));
}

}  // namespace
}  // namespace ostrim::params
