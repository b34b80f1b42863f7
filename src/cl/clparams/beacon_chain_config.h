#pragma once
// The beacon chain's parameters of one network: the preset (sizes and quotients), the network's
// configuration (genesis, forks, deposit contract) and the signature domains. Each parameter has
// the consensus specification's name in YAML and JSON; a few local settings have none.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "common/address.h"
#include "common/bytes_types.h"
#include "common/hash.h"

namespace ostrim::cl::clparams {

// A one-byte parameter (a withdrawal-credential prefix).
using ConfigByte = std::uint8_t;
// A fork version held as a number; its bytes are its big-endian form.
using ConfigForkVersion = std::uint32_t;

using ForkVersionMap = std::unordered_map<common::Bytes4, std::uint64_t, common::FixedBytesHasher>;
using ForkNameMap = std::unordered_map<common::Bytes4, std::string, common::FixedBytesHasher>;

struct BeaconChainConfig {
  // Constants.
  std::uint64_t GenesisSlot = 0;
  std::uint64_t GenesisEpoch = 0;
  std::uint64_t FarFutureEpoch = 0;
  std::uint64_t FarFutureSlot = 0;
  std::uint64_t BaseRewardsPerEpoch = 0;
  std::uint64_t DepositContractTreeDepth = 0;
  std::uint64_t JustificationBitsLength = 0;

  std::string PresetBase;
  std::string ConfigName;

  // Misc.
  std::uint64_t TargetCommitteeSize = 0;
  std::uint64_t MaxValidatorsPerCommittee = 0;
  std::uint64_t MaxCommitteesPerSlot = 0;
  std::uint64_t MinPerEpochChurnLimit = 0;
  std::uint64_t ChurnLimitQuotient = 0;
  std::uint64_t MaxPerEpochActivationChurnLimit = 0;
  std::uint64_t ShuffleRoundCount = 0;
  std::uint64_t MinGenesisActiveValidatorCount = 0;
  std::uint64_t MinGenesisTime = 0;
  std::uint64_t TargetAggregatorsPerCommittee = 0;
  std::uint64_t HysteresisQuotient = 0;
  std::uint64_t HysteresisDownwardMultiplier = 0;
  std::uint64_t HysteresisUpwardMultiplier = 0;
  std::uint64_t MinEpochsForBlobsSidecarsRequest = 0;

  // Gwei values.
  std::uint64_t MinDepositAmount = 0;
  std::uint64_t MaxEffectiveBalance = 0;
  std::uint64_t EjectionBalance = 0;
  std::uint64_t EffectiveBalanceIncrement = 0;

  // Initial values.
  ConfigByte BLSWithdrawalPrefixByte = 0;
  ConfigByte ETH1AddressWithdrawalPrefixByte = 0;

  // Time parameters.
  std::uint64_t GenesisDelay = 0;
  std::uint64_t MinAttestationInclusionDelay = 0;
  std::uint64_t SecondsPerSlot = 0;
  std::uint64_t SlotsPerEpoch = 0;
  std::uint64_t MinSeedLookahead = 0;
  std::uint64_t MaxSeedLookahead = 0;
  std::uint64_t EpochsPerEth1VotingPeriod = 0;
  std::uint64_t SlotsPerHistoricalRoot = 0;
  std::uint64_t MinValidatorWithdrawabilityDelay = 0;
  std::uint64_t ShardCommitteePeriod = 0;
  std::uint64_t MinEpochsToInactivityPenalty = 0;
  std::uint64_t Eth1FollowDistance = 0;
  std::uint64_t SafeSlotsToUpdateJustified = 0;
  std::uint64_t DeprecatedSafeSlotsToImportOptimistically = 0;
  std::uint64_t SecondsPerETH1Block = 0;
  std::uint64_t ProposerScoreBoost = 0;
  std::uint64_t IntervalsPerSlot = 0;

  // Ethereum PoW parameters.
  std::uint64_t DepositChainID = 0;
  std::uint64_t DepositNetworkID = 0;
  std::string DepositContractAddress;

  // Validator parameters.
  std::uint64_t RandomSubnetsPerValidator = 0;
  std::uint64_t EpochsPerRandomSubnetSubscription = 0;

  // State list lengths.
  std::uint64_t EpochsPerHistoricalVector = 0;
  std::uint64_t EpochsPerSlashingsVector = 0;
  std::uint64_t HistoricalRootsLimit = 0;
  std::uint64_t ValidatorRegistryLimit = 0;

  // Rewards and penalties.
  std::uint64_t BaseRewardFactor = 0;
  std::uint64_t WhistleBlowerRewardQuotient = 0;
  std::uint64_t ProposerRewardQuotient = 0;
  std::uint64_t InactivityPenaltyQuotient = 0;
  std::uint64_t MinSlashingPenaltyQuotient = 0;
  std::uint64_t ProportionalSlashingMultiplier = 0;

  // Max operations per block.
  std::uint64_t MaxProposerSlashings = 0;
  std::uint64_t MaxAttesterSlashings = 0;
  std::uint64_t MaxAttestations = 0;
  std::uint64_t MaxDeposits = 0;
  std::uint64_t MaxVoluntaryExits = 0;
  std::uint64_t MaxWithdrawalsPerPayload = 0;
  std::uint64_t MaxBlsToExecutionChanges = 0;
  std::uint64_t MaxValidatorsPerWithdrawalsSweep = 0;

  // Signature domains.
  common::Bytes4 DomainBeaconProposer;
  common::Bytes4 DomainRandao;
  common::Bytes4 DomainBeaconAttester;
  common::Bytes4 DomainDeposit;
  common::Bytes4 DomainVoluntaryExit;
  common::Bytes4 DomainSelectionProof;
  common::Bytes4 DomainAggregateAndProof;
  common::Bytes4 DomainSyncCommittee;
  common::Bytes4 DomainSyncCommitteeSelectionProof;
  common::Bytes4 DomainContributionAndProof;
  common::Bytes4 DomainApplicationMask;
  common::Bytes4 DomainApplicationBuilder;
  common::Bytes4 DomainBLSToExecutionChange;
  common::Bytes4 DomainBlobSideCar;

  // Slasher settings.
  std::uint64_t PruneSlasherStoragePeriod = 0;
  std::uint64_t SlashingProtectionPruningEpochs = 0;

  // Fork versions and the epochs they start at.
  ConfigForkVersion GenesisForkVersion = 0;
  ConfigForkVersion AltairForkVersion = 0;
  std::uint64_t AltairForkEpoch = 0;
  ConfigForkVersion BellatrixForkVersion = 0;
  std::uint64_t BellatrixForkEpoch = 0;
  ConfigForkVersion CapellaForkVersion = 0;
  std::uint64_t CapellaForkEpoch = 0;
  ConfigForkVersion DenebForkVersion = 0;
  std::uint64_t DenebForkEpoch = 0;

  // Filled by InitializeForkSchedule.
  ForkVersionMap ForkVersionSchedule;
  ForkNameMap ForkVersionNames;

  // Altair participation flags and weights.
  std::uint8_t TimelySourceFlagIndex = 0;
  std::uint8_t TimelyTargetFlagIndex = 0;
  std::uint8_t TimelyHeadFlagIndex = 0;
  std::uint64_t TimelySourceWeight = 0;
  std::uint64_t TimelyTargetWeight = 0;
  std::uint64_t TimelyHeadWeight = 0;
  std::uint64_t SyncRewardWeight = 0;
  std::uint64_t WeightDenominator = 0;
  std::uint64_t ProposerWeight = 0;
  std::uint64_t TargetAggregatorsPerSyncSubcommittee = 0;
  std::uint64_t SyncCommitteeSubnetCount = 0;
  std::uint64_t SyncCommitteeSize = 0;
  std::uint64_t InactivityScoreBias = 0;
  std::uint64_t InactivityScoreRecoveryRate = 0;
  std::uint64_t EpochsPerSyncCommitteePeriod = 0;
  std::uint64_t InactivityPenaltyQuotientAltair = 0;
  std::uint64_t MinSlashingPenaltyQuotientAltair = 0;
  std::uint64_t ProportionalSlashingMultiplierAltair = 0;

  // Bellatrix.
  std::uint64_t MinSlashingPenaltyQuotientBellatrix = 0;
  std::uint64_t ProportionalSlashingMultiplierBellatrix = 0;
  std::uint64_t InactivityPenaltyQuotientBellatrix = 0;
  std::uint64_t MinSyncCommitteeParticipants = 0;

  // The merge.
  common::Hash TerminalBlockHash;
  std::uint64_t TerminalBlockHashActivationEpoch = 0;
  std::string TerminalTotalDifficulty;  // decimal digits

  // Block builder settings.
  common::Address DefaultFeeRecipient;
  std::uint64_t DefaultBuilderGasLimit = 0;
  std::uint64_t MaxBuilderConsecutiveMissedSlots = 0;
  std::uint64_t MaxBuilderEpochMissedSlots = 0;

  // Deneb.
  std::uint64_t MaxBlobGasPerBlock = 0;
  std::uint64_t MaxBlobsPerBlock = 0;

  // Fills ForkVersionSchedule (version bytes → first epoch) and ForkVersionNames (version bytes
  // → "phase0" ... "deneb") anew from the fork versions and epochs. Forks sharing a version
  // share one entry, the later fork's.
  void InitializeForkSchedule();

  // The JSON object of the parameters that have a JSON name; unsigned numbers are decimal
  // strings, one-byte values and fork versions "0x" hex strings.
  Result<std::string> MarshalJSON() const;
  // Reads that form, leaving parameters the object lacks as they are. Names match exactly or
  // else regardless of letter case; unknown names are skipped.
  Error UnmarshalJSON(std::string_view raw);

  // One "NAME: value" line per parameter that has a YAML name, in field order.
  std::string MarshalYAML() const;
  // Reads flat "NAME: value" YAML (as the published preset and configuration files are written)
  // over this record: named parameters are replaced, unknown names are skipped, '#' starts a
  // comment. On error the record is left as it was.
  Error UnmarshalYAML(std::string_view text);

  friend bool operator==(const BeaconChainConfig&, const BeaconChainConfig&) = default;

  static std::string_view goTypeName() { return "clparams.BeaconChainConfig"; }
};

}  // namespace ostrim::cl::clparams
