/*
 * Checks the table of system contract codes, which leads from chain name to address to a list of
 * records, each giving a block, a transaction number and a code hash. The table needs core::init,
 * so the fixture runs the whole start-up and not just its dependencies. Its content is compared
 * with published hashes, with known upgrade blocks, with the Gnosis settings and with records made
 * by decoding the same allocations in full. One test calls allocToCodeRecords on a small
 * allocation of its own.
 */
#include "core/system_contracts.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chain/config.h"
#include "core/embedded_data.h"
#include "core/genesis_blocks.h"
#include "core/systemcontracts/code_records.h"
#include "crypto/keccak.h"
#include "params/networks.h"
#include "polygon/bor/borcfg/bor_config.h"
#include "test_startup.h"

namespace ostrim::core {
namespace {

using systemcontracts::ChainSystemContractCodes;
using systemcontracts::CodeRecord;
using systemcontracts::CodeRecords;

class SystemContracts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::startAll(); }

  // Finds a contract's records, or a shared empty list when the chain or the address is unknown,
  // so a missing entry shows up as a failed expectation and not as an exception. The iterator from
  // one call of ChainSystemContractCodes is compared with the end of another, which requires that
  // each call return the same object.
  static const CodeRecords& records(const std::string& chain, std::string_view address) {
    static const CodeRecords none;
    const auto c = ChainSystemContractCodes().find(chain);
    if (c == ChainSystemContractCodes().end()) return none;
    const auto a = c->second.find(common::HexToAddress(address));
    return a == c->second.end() ? none : a->second;
  }

  // A set drops both order and repetition: two records at one block look like one. Tests that care
  // about either read the records themselves.
  static std::set<std::uint64_t> blocksOf(const CodeRecords& rs) {
    std::set<std::uint64_t> out;
    for (const CodeRecord& r : rs) out.insert(r.BlockNumber);
    return out;
  }
};

TEST_F(SystemContracts, ChainsAreTheBorNetworksAndGnosis) {
  std::set<std::string> chains;
  for (const auto& [name, codes] : ChainSystemContractCodes()) chains.insert(name);
  // The devnet must have an entry even when its allocation is not built in, because a later test
  // reaches it with at(), which throws on a missing key.
  EXPECT_EQ(chains,
            (std::set<std::string>{"bor-mainnet", "mumbai", "amoy", "bor-devnet", "gnosis"}));
}

// Every record equals the published code hashes of the networks' allocations.
TEST_F(SystemContracts, RecordsMatchPublishedCodeHashes) {
  const std::string path = std::string(OSTRIM_SHARED_DATA) + "/genesis/system_contract_codes.json";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << "no " << path;
  const nlohmann::json doc = nlohmann::json::parse(in);
  for (const char* chain : {"bor-mainnet", "mumbai", "amoy"}) {
    const systemcontracts::ContractCodes& got = ChainSystemContractCodes().at(chain);
    // The loop below walks the published addresses only, so a surplus contract in the table would
    // be noticed by this count alone.
    EXPECT_EQ(got.size(), doc[chain].size()) << chain;
    for (const auto& [address, want] : doc[chain].items()) {
      std::vector<std::pair<std::uint64_t, common::Hash>> wantRecords, gotRecords;
      for (const auto& r : want) {
        ASSERT_EQ(r["txNumber"].get<std::uint64_t>(), 0u);
        wantRecords.emplace_back(r["blockNumber"].get<std::uint64_t>(),
                                 common::HexToHash(r["codeHash"].get<std::string>()));
      }
      for (const CodeRecord& r : records(chain, address)) {
        EXPECT_EQ(r.TxNumber, 0u);
        gotRecords.emplace_back(r.BlockNumber, r.CodeHash);
      }
      // Guards front() below, which is undefined on an empty vector; records() gives an empty list
      // for an address the table lacks.
      ASSERT_FALSE(gotRecords.empty()) << chain << " " << address;
      // The genesis record comes first; the others in any order.
      EXPECT_EQ(gotRecords.front().first, 0u) << chain << " " << address;
      // Sorting has to wait until the first record has been checked, as it would move block 0 to
      // the front whatever the table's own order was.
      std::sort(wantRecords.begin(), wantRecords.end());
      std::sort(gotRecords.begin(), gotRecords.end());
      EXPECT_EQ(gotRecords, wantRecords) << chain << " " << address;
    }
  }
}

TEST_F(SystemContracts, BorMainnetUpgrades) {
  // The first contract's blocks are compared as a complete set, so an extra upgrade fails; for the
  // second, one known block is enough.
  EXPECT_EQ(blocksOf(records("bor-mainnet", "0x0000000000000000000000000000000000001010")),
            (std::set<std::uint64_t>{0, 22156660}));
  EXPECT_TRUE(blocksOf(records("bor-mainnet", "0x0000000000000000000000000000000000001001"))
                  .contains(50523000));
  // Ties the constant BorSystemAddress to the address written out here: both must lead to equal
  // records.
  EXPECT_EQ(records("bor-mainnet", "0x0000000000000000000000000000000000001010"),
            records("bor-mainnet", BorSystemAddress.MarshalText()));
}

TEST_F(SystemContracts, AmoyHasOnlyGenesisRecords) {
  const systemcontracts::ContractCodes& amoy = ChainSystemContractCodes().at("amoy");
  ASSERT_FALSE(amoy.empty());
  for (const auto& [address, rs] : amoy) {
    // An address with no records fails too, since its set of blocks is empty and not {0}.
    EXPECT_EQ(blocksOf(rs), std::set<std::uint64_t>{0}) << address.MarshalText();
  }
}

// The devnet's data has no public source: its records, if any, sit at its block-allocation keys.
TEST_F(SystemContracts, BorDevnetRecordsSitAtItsAllocationBlocks) {
  // Block 0 is put in by hand: it stands for the genesis allocation, which is not among the
  // BlockAlloc keys.
  std::set<std::uint64_t> allowed{0};
  const auto& bor = dynamic_cast<const polygon::bor::borcfg::BorConfig&>(
      *params::ChainConfigByChainName("bor-devnet")->Bor);
  // The keys are block numbers written as decimal text; stoull throws on a key that does not begin
  // with a number.
  for (const auto& [key, raw] : bor.BlockAlloc) allowed.insert(std::stoull(key));
  EXPECT_EQ(allowed, (std::set<std::uint64_t>{0, 41874000}));
  for (const auto& [address, rs] : ChainSystemContractCodes().at("bor-devnet")) {
    for (const std::uint64_t b : blocksOf(rs)) EXPECT_TRUE(allowed.contains(b)) << b;
  }
}

TEST_F(SystemContracts, GnosisTokenRecords) {
  const systemcontracts::ContractCodes& gnosis = ChainSystemContractCodes().at("gnosis");
  ASSERT_EQ(gnosis.size(), 1u);
  const CodeRecords& rs = records("gnosis", GnosisTokenAddress.MarshalText());
  ASSERT_FALSE(rs.empty());
  // The rewrite is the newest record and so the last, whether or not a genesis record stands
  // before it.
  const CodeRecord& rewrite = rs.back();
  EXPECT_EQ(rewrite.BlockNumber, GnosisTokenRewriteBlock);
  const common::Hash newCodeHash =
      common::HexToHash("0x3c42cd875bf3a7c6ef70a1e3ff64377f4e9d35aa8db0695f6724a4f94e1f5c3f");
  EXPECT_EQ(rewrite.CodeHash, newCodeHash);
  // The record for block 0 needs the old code. When that is not built in, the rewrite is the only
  // record; otherwise there are two, with block 0 first.
  if (gnosisTokenOldCodeHex().empty()) {
    EXPECT_EQ(rs.size(), 1u);
  } else {
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs.front().BlockNumber, 0u);
  }
  // It is the code the network's settings install at that block.
  const chain::Config& config = *params::GnosisChainConfig();
  ASSERT_TRUE(config.Aura.has_value());
  // RewriteBytecode leads from a block to the addresses rewritten there and their new code.
  // Hashing that code ties the record to what the settings install, so changing one without the
  // other fails.
  const auto at = config.Aura->RewriteBytecode.find(GnosisTokenRewriteBlock);
  ASSERT_NE(at, config.Aura->RewriteBytecode.end());
  const auto code = at->second.find(GnosisTokenAddress);
  ASSERT_NE(code, at->second.end());
  EXPECT_EQ(crypto::Keccak256Hash(code->second), rewrite.CodeHash);
}

TEST_F(SystemContracts, AllocToCodeRecordsTakesAccountsWithCode) {
  types::GenesisAlloc alloc;
  const common::Address withCode = common::HexToAddress("0x01");
  const common::Address plain = common::HexToAddress("0x02");
  alloc[withCode].Code = {0x60, 0x00};
  alloc[withCode].Balance = math::BigInt(0);
  alloc[plain].Balance = math::BigInt(5);
  alloc[plain].Constructor = {0x60, 0x01};  // constructor code is not account code

  systemcontracts::ContractCodes codes;
  // One record is put in beforehand to show that allocToCodeRecords appends to an existing list:
  // the new record must land at index 1 and the old one must remain.
  codes[withCode].push_back({.BlockNumber = 0, .TxNumber = 0, .CodeHash = common::Hash()});
  allocToCodeRecords(alloc, codes, 77);
  // Uses contains because codes[plain] would itself add the address.
  EXPECT_FALSE(codes.contains(plain));
  ASSERT_EQ(codes[withCode].size(), 2u);
  EXPECT_EQ(codes[withCode][1],
            (CodeRecord{.BlockNumber = 77,
                        .TxNumber = 0,
                        .CodeHash = crypto::Keccak256Hash(std::vector<std::uint8_t>{0x60, 0x00})}));
}

// The start-up fast path and the plain reading of the same data agree.
TEST_F(SystemContracts, StartUpRecordsEqualRecordsOfDecodedAllocations) {
  for (const char* chain : {"bor-mainnet", "mumbai", "amoy"}) {
    // Builds the expected table the slow way: the genesis accounts at block 0, then each block
    // allocation, decoded in full, at the block its key names.
    systemcontracts::ContractCodes want;
    allocToCodeRecords(GenesisBlockByChainName(chain)->Alloc, want, 0);
    const auto& bor = dynamic_cast<const polygon::bor::borcfg::BorConfig&>(
        *params::ChainConfigByChainName(chain)->Bor);
    for (const auto& [key, raw] : bor.BlockAlloc) {
      const Result<types::GenesisAlloc> alloc = types::DecodeGenesisAlloc(raw);
      ASSERT_TRUE(alloc.has_value());
      allocToCodeRecords(*alloc, want, std::stoull(key));
    }
    // Evens out the order in which the two sides added their records. It takes a copy, so the
    // shared table stays as it is. Only the block number is compared, which settles the order as
    // long as a contract has one record per block.
    auto sorted = [](systemcontracts::ContractCodes codes) {
      for (auto& [a, rs] : codes) {
        std::sort(rs.begin(), rs.end(), [](const CodeRecord& x, const CodeRecord& y) {
          return x.BlockNumber < y.BlockNumber;
        });
      }
      return codes;
    };
    EXPECT_EQ(sorted(ChainSystemContractCodes().at(chain)), sorted(want)) << chain;
  }
}

}  // namespace
}  // namespace ostrim::core
