#pragma once
// The chain configuration of one network: its identity, the blocks and times at which each
// protocol fork takes effect, the blob-gas parameters, the burnt-fee contract schedule and the
// consensus engine's settings. Built once (from JSON or as a fixed record) and shared read-only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_decode.h"
#include "chain/block_keyed.h"
#include "chain/bor_config.h"
#include "chain/compat.h"
#include "chain/engines.h"
#include "chain/fork.h"
#include "chain/rules.h"
#include "common/address.h"

namespace ostrim::chain {

// The consensus engine's name: "ethash", "clique", "aura" or "bor" in the known networks.
using ConsensusName = std::string;

inline constexpr std::string_view EtHashConsensus = "ethash";
inline constexpr std::string_view CliqueConsensus = "clique";
inline constexpr std::string_view AuRaConsensus = "aura";
inline constexpr std::string_view BorConsensus = "bor";

// Blob-gas defaults, used where a configuration leaves the parameter out.
inline constexpr std::uint64_t DefaultMinBlobGasPrice = 1;
inline constexpr std::uint64_t DefaultMaxBlobGasPerBlock = 786432;
inline constexpr std::uint64_t DefaultTargetBlobGasPerBlock = 393216;
inline constexpr std::uint64_t DefaultBlobGasPriceUpdateFraction = 3338477;
// The blob gas one blob uses.
inline constexpr std::uint64_t BlobGasPerBlob = 131072;

struct Config {
  std::string ChainName;
  ForkValue ChainID;
  ConsensusName Consensus;

  ForkValue HomesteadBlock;
  ForkValue DAOForkBlock;
  ForkValue TangerineWhistleBlock;
  ForkValue SpuriousDragonBlock;
  ForkValue ByzantiumBlock;
  ForkValue ConstantinopleBlock;
  ForkValue PetersburgBlock;
  ForkValue IstanbulBlock;
  ForkValue MuirGlacierBlock;
  ForkValue BerlinBlock;
  ForkValue LondonBlock;
  ForkValue ArrowGlacierBlock;
  ForkValue GrayGlacierBlock;

  ForkValue TerminalTotalDifficulty;
  bool TerminalTotalDifficultyPassed = false;
  ForkValue MergeNetsplitBlock;

  ForkValue ShanghaiTime;
  ForkValue CancunTime;
  ForkValue PragueTime;
  ForkValue OsakaTime;

  std::optional<std::uint64_t> MinBlobGasPrice;
  std::optional<std::uint64_t> MaxBlobGasPerBlock;
  std::optional<std::uint64_t> TargetBlobGasPerBlock;
  std::optional<std::uint64_t> BlobGasPriceUpdateFraction;

  // The burnt-fee contract in force from each block on.
  BlockKeyedMap<common::Address> BurntContract;

  std::optional<EthashConfig> Ethash;
  std::optional<CliqueConfig> Clique;
  std::optional<AuRaConfig> Aura;
  // Built from BorJSON by the reader of the known networks; never read or written as JSON.
  std::shared_ptr<const BorConfig> Bor;
  // The "bor" object, kept as it stands.
  JsonRawMessage BorJSON;

  // Contracts whose history is never pruned.
  std::map<common::Address, bool> NoPruneContracts;

  // Fork rules at a block number.
  bool IsHomestead(std::uint64_t num) const { return isForked(HomesteadBlock, num); }
  bool IsDAOFork(std::uint64_t num) const { return isForked(DAOForkBlock, num); }
  bool IsTangerineWhistle(std::uint64_t num) const { return isForked(TangerineWhistleBlock, num); }
  bool IsSpuriousDragon(std::uint64_t num) const { return isForked(SpuriousDragonBlock, num); }
  bool IsByzantium(std::uint64_t num) const { return isForked(ByzantiumBlock, num); }
  bool IsConstantinople(std::uint64_t num) const { return isForked(ConstantinopleBlock, num); }
  bool IsMuirGlacier(std::uint64_t num) const { return isForked(MuirGlacierBlock, num); }
  // Follows Constantinople when no Petersburg block is set.
  bool IsPetersburg(std::uint64_t num) const;
  bool IsIstanbul(std::uint64_t num) const { return isForked(IstanbulBlock, num); }
  bool IsBerlin(std::uint64_t num) const { return isForked(BerlinBlock, num); }
  bool IsLondon(std::uint64_t num) const { return isForked(LondonBlock, num); }
  bool IsArrowGlacier(std::uint64_t num) const { return isForked(ArrowGlacierBlock, num); }
  bool IsGrayGlacier(std::uint64_t num) const { return isForked(GrayGlacierBlock, num); }

  // Fork rules at a block time (seconds).
  bool IsShanghai(std::uint64_t time) const { return isForked(ShanghaiTime, time); }
  bool IsCancun(std::uint64_t time) const { return isForked(CancunTime, time); }
  bool IsPrague(std::uint64_t time) const { return isForked(PragueTime, time); }
  bool IsOsaka(std::uint64_t time) const { return isForked(OsakaTime, time); }

  // The bor forks; false without bor settings.
  bool IsAgra(std::uint64_t num) const { return Bor && Bor->IsAgra(num); }
  bool IsNapoli(std::uint64_t num) const { return Bor && Bor->IsNapoli(num); }

  std::uint64_t GetMinBlobGasPrice() const;
  std::uint64_t GetMaxBlobGasPerBlock() const;
  std::uint64_t GetTargetBlobGasPerBlock() const;
  std::uint64_t GetBlobGasPriceUpdateFraction() const;
  // Whole blobs that fit the block's blob gas: 6 by default.
  std::uint64_t GetMaxBlobsPerBlock() const;

  // The burnt-fee contract at the block (see borKeyValueConfigHelper); absent without a schedule.
  std::optional<common::Address> GetBurntContract(std::uint64_t num) const;

  // The fork flags at one block number and time.
  chain::Rules Rules(std::uint64_t num, std::uint64_t time) const;

  // The first fork that is set while a fork before it is not, or set below it.
  Error CheckConfigForkOrder() const;

  // Whether a database built with this configuration can go on with newcfg at head; if not, the
  // lowest conflicting fork and the block to rewind to.
  std::shared_ptr<const ConfigCompatError> CheckCompatible(const Config& newcfg,
                                                           std::uint64_t head) const;

  // "{ChainID: 1, Homestead: 1150000, ... Engine: ethash, NoPruneContracts: map[...]}".
  std::string String() const;

  // The JSON form: every key but "chainName" and "chainId" is left out when empty.
  Result<std::string> MarshalJSON() const;

  static constexpr auto jsonFields() {
    using C = Config;
    return JsonFields(
        JsonField("chainName", &C::ChainName), JsonField("chainId", &C::ChainID),
        JsonField("consensus", &C::Consensus), JsonField("homesteadBlock", &C::HomesteadBlock),
        JsonField("daoForkBlock", &C::DAOForkBlock),
        JsonField("eip150Block", &C::TangerineWhistleBlock),
        JsonField("eip155Block", &C::SpuriousDragonBlock),
        JsonField("byzantiumBlock", &C::ByzantiumBlock),
        JsonField("constantinopleBlock", &C::ConstantinopleBlock),
        JsonField("petersburgBlock", &C::PetersburgBlock),
        JsonField("istanbulBlock", &C::IstanbulBlock),
        JsonField("muirGlacierBlock", &C::MuirGlacierBlock),
        JsonField("berlinBlock", &C::BerlinBlock), JsonField("londonBlock", &C::LondonBlock),
        JsonField("arrowGlacierBlock", &C::ArrowGlacierBlock),
        JsonField("grayGlacierBlock", &C::GrayGlacierBlock),
        JsonField("terminalTotalDifficulty", &C::TerminalTotalDifficulty),
        JsonField("terminalTotalDifficultyPassed", &C::TerminalTotalDifficultyPassed),
        JsonField("mergeNetsplitBlock", &C::MergeNetsplitBlock),
        JsonField("shanghaiTime", &C::ShanghaiTime), JsonField("cancunTime", &C::CancunTime),
        JsonField("pragueTime", &C::PragueTime), JsonField("osakaTime", &C::OsakaTime),
        JsonField("minBlobGasPrice", &C::MinBlobGasPrice),
        JsonField("maxBlobGasPerBlock", &C::MaxBlobGasPerBlock),
        JsonField("targetBlobGasPerBlock", &C::TargetBlobGasPerBlock),
        JsonField("blobGasPriceUpdateFraction", &C::BlobGasPriceUpdateFraction),
        JsonField("burntContract", &C::BurntContract), JsonField("ethash", &C::Ethash),
        JsonField("clique", &C::Clique), JsonField("aura", &C::Aura),
        JsonField("bor", &C::BorJSON), JsonField("noPruneContracts", &C::NoPruneContracts));
  }
  static std::string_view goTypeName() { return "chain.Config"; }

 private:
  // The engine named by the settings present (not by Consensus).
  std::string getEngine() const;
  std::shared_ptr<const ConfigCompatError> checkCompatible(const Config& newcfg,
                                                           std::uint64_t head) const;
};

}  // namespace ostrim::chain
