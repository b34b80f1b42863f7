/*
 * Collects the code hashes of system contracts into records of chain, address and starting block.
 * For each bor network it takes the genesis allocation first and then the block allocations in the
 * configuration, trying a quick text scan before the full decoder. The gnosis token contract is
 * added separately from its built-in code. Records are only appended, so the order of these steps
 * is what puts a genesis record first.
 */
#include "core/system_contracts.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "base/format.h"
#include "common/hasher.h"
#include "common/hexutility/hex.h"
#include "core/alloc_code_scan.h"
#include "core/embedded_data.h"
#include "core/genesis_blocks.h"
#include "params/networks.h"
#include "polygon/bor/borcfg/bor_config.h"

namespace ostrim::core {

namespace {

// Go's strconv.ParseUint(text, 10, 64), with its error texts.
Result<std::uint64_t> parseBlockNumber(std::string_view text) {
  // from_chars stops at the first non-digit and would read "12x" as 12, so the whole text is
  // checked beforehand.
  if (text.empty() || text.find_first_not_of("0123456789") != text.npos) {
    return std::unexpected(
        NewError(Sprintf("strconv.ParseUint: parsing %q: invalid syntax", text)));
  }
  std::uint64_t n = 0;
  // With only digits left, the remaining failure is overflow, as for 18446744073709551616, which
  // is 2^64.
  if (std::from_chars(text.data(), text.data() + text.size(), n).ec != std::errc()) {
    return std::unexpected(
        NewError(Sprintf("strconv.ParseUint: parsing %q: value out of range", text)));
  }
  return n;
}

// An unknown chain and a configuration without BorConfig settings both end as a null pointer and
// stop the process. The reference outlives the local config pointer, so it depends on params
// keeping the configuration alive.
const polygon::bor::borcfg::BorConfig& borSettings(std::string_view chainName) {
  const params::ConfigPtr config = params::ChainConfigByChainName(chainName);
  const auto* bor = config ? dynamic_cast<const polygon::bor::borcfg::BorConfig*>(config->Bor.get())
                           : nullptr;
  if (bor == nullptr) fatalf("no bor settings for %s", chainName);
  return *bor;
}

void addRecords(const CodeHashes& hashes, systemcontracts::ContractCodes& codes,
                std::uint64_t block) {
  for (const auto& [address, hash] : hashes) {
    codes[address].push_back({.BlockNumber = block, .TxNumber = 0, .CodeHash = hash});
  }
}

// The built-in files are read straight from their text, which keeps start-up short; text that
// is not in their plain form takes the full decoding, with its errors.
void addBorChain(std::string_view chainName, systemcontracts::ContractCodes& codes) {
  std::string file = "allocs/" + std::string(chainName) + ".json";
  // File names use underscores where chain names use hyphens: "bor-mainnet" becomes
  // "allocs/bor_mainnet.json".
  std::replace(file.begin(), file.end(), '-', '_');
  // The bor devnet's allocation has no public source; without it the chain keeps the records of
  // its block allocations only.
  if (const Result<std::string_view> text = params::openEmbedded(allocFiles(), file); text) {
    if (const std::optional<CodeHashes> hashes = scanAllocCodeHashes(*text)) {
      addRecords(*hashes, codes, 0);
    } else {
      // The optional is dereferenced unchecked because each name passed by fillSystemContractCodes
      // is in the table of GenesisBlockByChainName. A bor chain added there needs an entry in that
      // table too.
      allocToCodeRecords(GenesisBlockByChainName(chainName)->Alloc, codes, 0);
    }
  } else if (chainName != "bor-devnet") {
    fatalf("Could not open genesis preallocation for %s: %v", file, text.error());
  }

  // Each key is a block number in decimal text, and its value is an allocation that takes effect
  // at that block.
  for (const auto& [key, raw] : borSettings(chainName).BlockAlloc) {
    const Result<std::uint64_t> block = parseBlockNumber(key);
    if (!block) fatalf("failed to parse block number in BlockAlloc: %s", block.error().message());
    if (const std::optional<CodeHashes> hashes = scanAllocCodeHashes(raw.bytes)) {
      addRecords(*hashes, codes, *block);
      continue;
    }
    const Result<types::GenesisAlloc> alloc = types::DecodeGenesisAlloc(raw);
    if (!alloc) fatalf("failed to decode block alloc: %v", alloc.error());
    allocToCodeRecords(*alloc, codes, *block);
  }
}

void addGnosisSpecialCase(systemcontracts::ChainCodes& chains) {
  systemcontracts::ContractCodes& codes = chains["gnosis"];
  // Appending to this reference keeps the block 0 record, when there is one, ahead of the rewrite
  // record.
  systemcontracts::CodeRecords& records = codes[GnosisTokenAddress];
  // The code before the rewrite has no public source; a build without it keeps only the record
  // of the rewrite.
  if (!gnosisTokenOldCodeHex().empty()) {
    const Result<common::Hash> oldHash =
        common::HashData(hexutility::MustDecodeHex(gnosisTokenOldCodeHex()));
    if (!oldHash) fatal("could not get code hash from old gnosis token contract");
    records.push_back({.BlockNumber = 0, .TxNumber = 0, .CodeHash = *oldHash});
  }
  const Result<common::Hash> newHash =
      common::HashData(hexutility::MustDecodeHex(gnosisTokenNewCodeHex()));
  if (!newHash) fatal("could not get code hash from new gnosis token contract");
  // With both codes present the records are block 0 with the old hash and block 21735000 with the
  // new one, so block 21734999 still has the old code.
  records.push_back({.BlockNumber = GnosisTokenRewriteBlock, .TxNumber = 0, .CodeHash = *newHash});
}

}  // namespace

void allocToCodeRecords(const types::GenesisAlloc& alloc, systemcontracts::ContractCodes& codes,
                        std::uint64_t block) {
  for (const auto& [address, account] : alloc) {
    // Skipping before codes is indexed matters: operator[] would otherwise create an empty record
    // list for an account that has only a balance.
    if (account.Code.empty()) continue;
    const Result<common::Hash> hash = common::HashData(account.Code);
    if (!hash) fatalf("failed to hash system contract code: %s", hash.error().message());
    codes[address].push_back({.BlockNumber = block, .TxNumber = 0, .CodeHash = *hash});
  }
}

void fillSystemContractCodes(systemcontracts::ChainCodes& chains) {
  for (const std::string_view name : {"bor-mainnet", "mumbai", "amoy", "bor-devnet"}) {
    // Indexing creates the chain's entry even if no record is added to it.
    addBorChain(name, chains[std::string(name)]);
  }
  addGnosisSpecialCase(chains);
}

}  // namespace ostrim::core
