/*
 * Describes members of BeaconChainConfig as data, so that one loop can handle them without naming
 * each. An entry joins a member's names, a FieldKind that picks the text form, and a pointer to
 * member that reaches the value in whichever record is at hand. MarshalJSON walks the table from
 * front to back; UnmarshalJSON looks each key up in it and dispatches on the kind. A member added
 * to the struct takes no part in the JSON form until it has an entry here.
 */
#pragma once
// The parameters of BeaconChainConfig in declaration order, with their YAML and JSON names: the
// one table the text forms are read and written by.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "cl/clparams/beacon_chain_config.h"

namespace ostrim::cl::clparams {

// How a parameter is written.
enum class FieldKind {
  // JSON puts the digits in quotes, so 32 is written "32" and an unquoted 32 is an error on
  // reading. The full 64-bit range is accepted.
  Uint64,           // decimal
  // Read from JSON with a limit of 255, so "256" is an error rather than wrapping to 0. Byte has
  // the same storage type; only the kind tells decimal "10" from hex "0x0a".
  Uint8,            // decimal
  // The JSON reader takes any string without checking its content, even for DepositContractAddress
  // and TerminalTotalDifficulty.
  Text,             // as it stands
  // Padded when written to JSON, so 1 becomes "0x01"; the reader also takes "0x1". Three digits
  // are refused even when the value would fit, as in "0x001".
  Byte,             // ConfigByte: "0x" and two hex digits
  // The most significant byte comes first, so the number 1 is written "0x00000001". The JSON
  // reader takes fewer digits as a smaller number: "0x1" means 1, not 0x10000000.
  ForkVersion,      // ConfigForkVersion: "0x" and eight hex digits
  // The member is an object with its own conversions, not a number, so the JSON code calls
  // MarshalText and UnmarshalJSON on it instead of the hex helpers that serve ForkVersion.
  Bytes4,           // "0x" and eight hex digits
  // Handled like Bytes4, through the conversions of common::Hash. TerminalBlockHash is the one
  // entry that uses it.
  Hash,             // "0x" and 64 hex digits
  // Used for DefaultFeeRecipient, whose entry has no names. Before that entry gets a JSON name,
  // this kind needs a case in both directions: as it stands the writer would put null and the
  // reader would ignore the value.
  Address,          // no text form here
  // Marks ForkVersionSchedule, which InitializeForkSchedule derives from the fork versions and
  // epochs. JSON carries those inputs instead, so the map has to be rebuilt after they are read.
  VersionSchedule,  // no text form here
  // Marks ForkVersionNames, filled by the same call as the schedule and under the same keys.
  VersionNames,     // no text form here
};

using FieldMember =
    std::variant<std::uint64_t BeaconChainConfig::*, std::uint8_t BeaconChainConfig::*,
                 std::uint32_t BeaconChainConfig::*, std::string BeaconChainConfig::*,
                 common::Bytes4 BeaconChainConfig::*, common::Hash BeaconChainConfig::*,
                 common::Address BeaconChainConfig::*, ForkVersionMap BeaconChainConfig::*,
                 ForkNameMap BeaconChainConfig::*>;

// One row of the table. It is a plain aggregate, which lets the table be built at compile time.
// The views do not own their text, so they need string literals or something that lives as long.
struct ConfigField {
  // Made from the member token by the macro, so it follows when a member is renamed.
  std::string_view name;  // the member's name
  // Empty in the same rows as json, for example DefaultBuilderGasLimit.
  std::string_view yaml;  // "" when the parameter has no YAML name
  // Can differ from yaml, as it does for ETH1AddressWithdrawalPrefixByte. The JSON code tests for
  // empty before it writes or compares, so a nameless row is neither output nor matched by an
  // empty key.
  std::string_view json;  // "" when the parameter has no JSON name
  // Must agree with the type behind member, which the compiler does not check. With Text, Bytes4
  // or Hash on a member of another type, std::get throws std::bad_variant_access; with a numeric
  // kind on a non-numeric member, the JSON writer would put 0 and the reader would store nothing.
  FieldKind kind;
  // Not an address: it needs a record, as in c.*ptr, and so serves any BeaconChainConfig. Byte and
  // Uint8 members share the std::uint8_t alternative, since ConfigByte is an alias of that type,
  // so this field alone can't tell the text form.
  FieldMember member;
};

// Takes both the name and the pointer from one token and prefixes the last argument with
// FieldKind. F(GenesisSlot, "GENESIS_SLOT", "GENESIS_SLOT", Uint64) becomes a row with name
// "GenesisSlot", kind FieldKind::Uint64 and member &BeaconChainConfig::GenesisSlot. A misspelt
// member or kind thus fails to compile.
#define OSTRIM_CLPARAMS_FIELD(member, yaml, json, kind) \
  ConfigField { #member, yaml, json, FieldKind::kind, &BeaconChainConfig::member }
// Left defined, a one-letter macro would replace that token in whatever includes this header, so
// both macros are undefined right after the table.
#define F OSTRIM_CLPARAMS_FIELD

// Row order is the order of keys in the JSON output. The size has to follow the rows: too small a
// number does not compile, while too large a one silently adds trailing rows with empty names,
// kind Uint64 and a null pointer to member. JSON names should stay distinct even without regard to
// letter case, since a lookup stops at the first match.
inline constexpr std::array<ConfigField, 127> kConfigFields{{
    F(GenesisSlot, "GENESIS_SLOT", "GENESIS_SLOT", Uint64),
    F(GenesisEpoch, "GENESIS_EPOCH", "GENESIS_EPOCH", Uint64),
    F(FarFutureEpoch, "FAR_FUTURE_EPOCH", "FAR_FUTURE_EPOCH", Uint64),
    F(FarFutureSlot, "FAR_FUTURE_SLOT", "FAR_FUTURE_SLOT", Uint64),
    F(BaseRewardsPerEpoch, "BASE_REWARDS_PER_EPOCH", "BASE_REWARDS_PER_EPOCH", Uint64),
    F(DepositContractTreeDepth, "DEPOSIT_CONTRACT_TREE_DEPTH", "DEPOSIT_CONTRACT_TREE_DEPTH",
      Uint64),
    F(JustificationBitsLength, "JUSTIFICATION_BITS_LENGTH", "JUSTIFICATION_BITS_LENGTH", Uint64),
    F(PresetBase, "PRESET_BASE", "PRESET_BASE", Text),
    F(ConfigName, "CONFIG_NAME", "CONFIG_NAME", Text),
    F(TargetCommitteeSize, "TARGET_COMMITTEE_SIZE", "TARGET_COMMITTEE_SIZE", Uint64),
    F(MaxValidatorsPerCommittee, "MAX_VALIDATORS_PER_COMMITTEE", "MAX_VALIDATORS_PER_COMMITTEE",
      Uint64),
    F(MaxCommitteesPerSlot, "MAX_COMMITTEES_PER_SLOT", "MAX_COMMITTEES_PER_SLOT", Uint64),
    F(MinPerEpochChurnLimit, "MIN_PER_EPOCH_CHURN_LIMIT", "MIN_PER_EPOCH_CHURN_LIMIT", Uint64),
    F(ChurnLimitQuotient, "CHURN_LIMIT_QUOTIENT", "CHURN_LIMIT_QUOTIENT", Uint64),
    F(MaxPerEpochActivationChurnLimit, "MAX_PER_EPOCH_ACTIVATION_CHURN_LIMIT",
      "MAX_PER_EPOCH_ACTIVATION_CHURN_LIMIT", Uint64),
    F(ShuffleRoundCount, "SHUFFLE_ROUND_COUNT", "SHUFFLE_ROUND_COUNT", Uint64),
    F(MinGenesisActiveValidatorCount, "MIN_GENESIS_ACTIVE_VALIDATOR_COUNT",
      "MIN_GENESIS_ACTIVE_VALIDATOR_COUNT", Uint64),
    F(MinGenesisTime, "MIN_GENESIS_TIME", "MIN_GENESIS_TIME", Uint64),
    F(TargetAggregatorsPerCommittee, "TARGET_AGGREGATORS_PER_COMMITTEE",
      "TARGET_AGGREGATORS_PER_COMMITTEE", Uint64),
    F(HysteresisQuotient, "HYSTERESIS_QUOTIENT", "HYSTERESIS_QUOTIENT", Uint64),
    F(HysteresisDownwardMultiplier, "HYSTERESIS_DOWNWARD_MULTIPLIER",
      "HYSTERESIS_DOWNWARD_MULTIPLIER", Uint64),
    F(HysteresisUpwardMultiplier, "HYSTERESIS_UPWARD_MULTIPLIER", "HYSTERESIS_UPWARD_MULTIPLIER",
      Uint64),
    F(MinEpochsForBlobsSidecarsRequest, "MIN_EPOCHS_FOR_BLOBS_SIDECARS_REQUEST",
      "MIN_EPOCHS_FOR_BLOBS_SIDECARS_REQUEST", Uint64),
    F(MinDepositAmount, "MIN_DEPOSIT_AMOUNT", "MIN_DEPOSIT_AMOUNT", Uint64),
    F(MaxEffectiveBalance, "MAX_EFFECTIVE_BALANCE", "MAX_EFFECTIVE_BALANCE", Uint64),
    F(EjectionBalance, "EJECTION_BALANCE", "EJECTION_BALANCE", Uint64),
    F(EffectiveBalanceIncrement, "EFFECTIVE_BALANCE_INCREMENT", "EFFECTIVE_BALANCE_INCREMENT",
      Uint64),
    F(BLSWithdrawalPrefixByte, "BLS_WITHDRAWAL_PREFIX", "BLS_WITHDRAWAL_PREFIX", Byte),
    F(ETH1AddressWithdrawalPrefixByte, "ETH1_ADDRESS_WITHDRAWAL_PREFIX",
      "ETH1AddressWithdrawalPrefixByte", Byte),
    F(GenesisDelay, "GENESIS_DELAY", "GENESIS_DELAY", Uint64),
    F(MinAttestationInclusionDelay, "MIN_ATTESTATION_INCLUSION_DELAY",
      "MIN_ATTESTATION_INCLUSION_DELAY", Uint64),
    F(SecondsPerSlot, "SECONDS_PER_SLOT", "SECONDS_PER_SLOT", Uint64),
    F(SlotsPerEpoch, "SLOTS_PER_EPOCH", "SLOTS_PER_EPOCH", Uint64),
    F(MinSeedLookahead, "MIN_SEED_LOOKAHEAD", "MIN_SEED_LOOKAHEAD", Uint64),
    F(MaxSeedLookahead, "MAX_SEED_LOOKAHEAD", "MAX_SEED_LOOKAHEAD", Uint64),
    F(EpochsPerEth1VotingPeriod, "EPOCHS_PER_ETH1_VOTING_PERIOD", "EPOCHS_PER_ETH1_VOTING_PERIOD",
      Uint64),
    F(SlotsPerHistoricalRoot, "SLOTS_PER_HISTORICAL_ROOT", "SLOTS_PER_HISTORICAL_ROOT", Uint64),
    F(MinValidatorWithdrawabilityDelay, "MIN_VALIDATOR_WITHDRAWABILITY_DELAY",
      "MIN_VALIDATOR_WITHDRAWABILITY_DELAY", Uint64),
    F(ShardCommitteePeriod, "SHARD_COMMITTEE_PERIOD", "SHARD_COMMITTEE_PERIOD", Uint64),
    F(MinEpochsToInactivityPenalty, "MIN_EPOCHS_TO_INACTIVITY_PENALTY",
      "MIN_EPOCHS_TO_INACTIVITY_PENALTY", Uint64),
    F(Eth1FollowDistance, "ETH1_FOLLOW_DISTANCE", "ETH1_FOLLOW_DISTANCE", Uint64),
    F(SafeSlotsToUpdateJustified, "SAFE_SLOTS_TO_UPDATE_JUSTIFIED",
      "SAFE_SLOTS_TO_UPDATE_JUSTIFIED", Uint64),
    F(DeprecatedSafeSlotsToImportOptimistically, "SAFE_SLOTS_TO_IMPORT_OPTIMISTICALLY",
      "SAFE_SLOTS_TO_IMPORT_OPTIMISTICALLY", Uint64),
    F(SecondsPerETH1Block, "SECONDS_PER_ETH1_BLOCK", "SECONDS_PER_ETH1_BLOCK", Uint64),
    F(ProposerScoreBoost, "PROPOSER_SCORE_BOOST", "PROPOSER_SCORE_BOOST", Uint64),
    F(IntervalsPerSlot, "INTERVALS_PER_SLOT", "INTERVALS_PER_SLOT", Uint64),
    F(DepositChainID, "DEPOSIT_CHAIN_ID", "DEPOSIT_CHAIN_ID", Uint64),
    F(DepositNetworkID, "DEPOSIT_NETWORK_ID", "DEPOSIT_NETWORK_ID", Uint64),
    F(DepositContractAddress, "DEPOSIT_CONTRACT_ADDRESS", "DEPOSIT_CONTRACT_ADDRESS", Text),
    F(RandomSubnetsPerValidator, "RANDOM_SUBNETS_PER_VALIDATOR", "RANDOM_SUBNETS_PER_VALIDATOR",
      Uint64),
    F(EpochsPerRandomSubnetSubscription, "EPOCHS_PER_RANDOM_SUBNET_SUBSCRIPTION",
      "EPOCHS_PER_RANDOM_SUBNET_SUBSCRIPTION", Uint64),
    F(EpochsPerHistoricalVector, "EPOCHS_PER_HISTORICAL_VECTOR", "EPOCHS_PER_HISTORICAL_VECTOR",
      Uint64),
    F(EpochsPerSlashingsVector, "EPOCHS_PER_SLASHINGS_VECTOR", "EPOCHS_PER_SLASHINGS_VECTOR",
      Uint64),
    F(HistoricalRootsLimit, "HISTORICAL_ROOTS_LIMIT", "HISTORICAL_ROOTS_LIMIT", Uint64),
    F(ValidatorRegistryLimit, "VALIDATOR_REGISTRY_LIMIT", "VALIDATOR_REGISTRY_LIMIT", Uint64),
    F(BaseRewardFactor, "BASE_REWARD_FACTOR", "BASE_REWARD_FACTOR", Uint64),
    F(WhistleBlowerRewardQuotient, "WHISTLEBLOWER_REWARD_QUOTIENT", "WHISTLEBLOWER_REWARD_QUOTIENT",
      Uint64),
    F(ProposerRewardQuotient, "PROPOSER_REWARD_QUOTIENT", "PROPOSER_REWARD_QUOTIENT", Uint64),
    F(InactivityPenaltyQuotient, "INACTIVITY_PENALTY_QUOTIENT", "INACTIVITY_PENALTY_QUOTIENT",
      Uint64),
    F(MinSlashingPenaltyQuotient, "MIN_SLASHING_PENALTY_QUOTIENT", "MIN_SLASHING_PENALTY_QUOTIENT",
      Uint64),
    F(ProportionalSlashingMultiplier, "PROPORTIONAL_SLASHING_MULTIPLIER",
      "PROPORTIONAL_SLASHING_MULTIPLIER", Uint64),
    F(MaxProposerSlashings, "MAX_PROPOSER_SLASHINGS", "MAX_PROPOSER_SLASHINGS", Uint64),
    F(MaxAttesterSlashings, "MAX_ATTESTER_SLASHINGS", "MAX_ATTESTER_SLASHINGS", Uint64),
    F(MaxAttestations, "MAX_ATTESTATIONS", "MAX_ATTESTATIONS", Uint64),
    F(MaxDeposits, "MAX_DEPOSITS", "MAX_DEPOSITS", Uint64),
    F(MaxVoluntaryExits, "MAX_VOLUNTARY_EXITS", "MAX_VOLUNTARY_EXITS", Uint64),
    F(MaxWithdrawalsPerPayload, "MAX_WITHDRAWALS_PER_PAYLOAD", "MAX_WITHDRAWALS_PER_PAYLOAD",
      Uint64),
    F(MaxBlsToExecutionChanges, "MAX_BLS_TO_EXECUTION_CHANGES", "MAX_BLS_TO_EXECUTION_CHANGES",
      Uint64),
    F(MaxValidatorsPerWithdrawalsSweep, "MAX_VALIDATORS_PER_WITHDRAWALS_SWEEP",
      "MAX_VALIDATORS_PER_WITHDRAWALS_SWEEP", Uint64),
    F(DomainBeaconProposer, "DOMAIN_BEACON_PROPOSER", "DOMAIN_BEACON_PROPOSER", Bytes4),
    F(DomainRandao, "DOMAIN_RANDAO", "DOMAIN_RANDAO", Bytes4),
    F(DomainBeaconAttester, "DOMAIN_BEACON_ATTESTER", "DOMAIN_BEACON_ATTESTER", Bytes4),
    F(DomainDeposit, "DOMAIN_DEPOSIT", "DOMAIN_DEPOSIT", Bytes4),
    F(DomainVoluntaryExit, "DOMAIN_VOLUNTARY_EXIT", "DOMAIN_VOLUNTARY_EXIT", Bytes4),
    F(DomainSelectionProof, "DOMAIN_SELECTION_PROOF", "DOMAIN_SELECTION_PROOF", Bytes4),
    F(DomainAggregateAndProof, "DOMAIN_AGGREGATE_AND_PROOF", "DOMAIN_AGGREGATE_AND_PROOF", Bytes4),
    F(DomainSyncCommittee, "DOMAIN_SYNC_COMMITTEE", "DOMAIN_SYNC_COMMITTEE", Bytes4),
    F(DomainSyncCommitteeSelectionProof, "DOMAIN_SYNC_COMMITTEE_SELECTION_PROOF",
      "DOMAIN_SYNC_COMMITTEE_SELECTION_PROOF", Bytes4),
    F(DomainContributionAndProof, "DOMAIN_CONTRIBUTION_AND_PROOF", "DOMAIN_CONTRIBUTION_AND_PROOF",
      Bytes4),
    F(DomainApplicationMask, "DOMAIN_APPLICATION_MASK", "DOMAIN_APPLICATION_MASK", Bytes4),
    F(DomainApplicationBuilder, "", "", Bytes4),
    F(DomainBLSToExecutionChange, "", "", Bytes4),
    F(DomainBlobSideCar, "DOMAIN_BLOB_SIDECAR", "DOMAIN_BLOB_SIDECAR", Bytes4),
    F(PruneSlasherStoragePeriod, "", "", Uint64),
    F(SlashingProtectionPruningEpochs, "", "", Uint64),
    F(GenesisForkVersion, "GENESIS_FORK_VERSION", "GENESIS_FORK_VERSION", ForkVersion),
    F(AltairForkVersion, "ALTAIR_FORK_VERSION", "ALTAIR_FORK_VERSION", ForkVersion),
    F(AltairForkEpoch, "ALTAIR_FORK_EPOCH", "ALTAIR_FORK_EPOCH", Uint64),
    F(BellatrixForkVersion, "BELLATRIX_FORK_VERSION", "BELLATRIX_FORK_VERSION", ForkVersion),
    F(BellatrixForkEpoch, "BELLATRIX_FORK_EPOCH", "BELLATRIX_FORK_EPOCH", Uint64),
    F(CapellaForkVersion, "CAPELLA_FORK_VERSION", "CAPELLA_FORK_VERSION", ForkVersion),
    F(CapellaForkEpoch, "CAPELLA_FORK_EPOCH", "CAPELLA_FORK_EPOCH", Uint64),
    F(DenebForkVersion, "DENEB_FORK_VERSION", "DENEB_FORK_VERSION", ForkVersion),
    F(DenebForkEpoch, "DENEB_FORK_EPOCH", "DENEB_FORK_EPOCH", Uint64),
    F(ForkVersionSchedule, "", "", VersionSchedule),
    F(ForkVersionNames, "", "", VersionNames),
    F(TimelySourceFlagIndex, "TIMELY_SOURCE_FLAG_INDEX", "TIMELY_SOURCE_FLAG_INDEX", Uint8),
    F(TimelyTargetFlagIndex, "TIMELY_TARGET_FLAG_INDEX", "TIMELY_TARGET_FLAG_INDEX", Uint8),
    F(TimelyHeadFlagIndex, "TIMELY_HEAD_FLAG_INDEX", "TIMELY_HEAD_FLAG_INDEX", Uint8),
    F(TimelySourceWeight, "TIMELY_SOURCE_WEIGHT", "TIMELY_SOURCE_WEIGHT", Uint64),
    F(TimelyTargetWeight, "TIMELY_TARGET_WEIGHT", "TIMELY_TARGET_WEIGHT", Uint64),
    F(TimelyHeadWeight, "TIMELY_HEAD_WEIGHT", "TIMELY_HEAD_WEIGHT", Uint64),
    F(SyncRewardWeight, "SYNC_REWARD_WEIGHT", "SYNC_REWARD_WEIGHT", Uint64),
    F(WeightDenominator, "WEIGHT_DENOMINATOR", "WEIGHT_DENOMINATOR", Uint64),
    F(ProposerWeight, "PROPOSER_WEIGHT", "PROPOSER_WEIGHT", Uint64),
    F(TargetAggregatorsPerSyncSubcommittee, "TARGET_AGGREGATORS_PER_SYNC_SUBCOMMITTEE",
      "TARGET_AGGREGATORS_PER_SYNC_SUBCOMMITTEE", Uint64),
    F(SyncCommitteeSubnetCount, "SYNC_COMMITTEE_SUBNET_COUNT", "SYNC_COMMITTEE_SUBNET_COUNT",
      Uint64),
    F(SyncCommitteeSize, "SYNC_COMMITTEE_SIZE", "SYNC_COMMITTEE_SIZE", Uint64),
    F(InactivityScoreBias, "INACTIVITY_SCORE_BIAS", "INACTIVITY_SCORE_BIAS", Uint64),
    F(InactivityScoreRecoveryRate, "INACTIVITY_SCORE_RECOVERY_RATE",
      "INACTIVITY_SCORE_RECOVERY_RATE", Uint64),
    F(EpochsPerSyncCommitteePeriod, "EPOCHS_PER_SYNC_COMMITTEE_PERIOD",
      "EPOCHS_PER_SYNC_COMMITTEE_PERIOD", Uint64),
    F(InactivityPenaltyQuotientAltair, "INACTIVITY_PENALTY_QUOTIENT_ALTAIR",
      "INACTIVITY_PENALTY_QUOTIENT_ALTAIR", Uint64),
    F(MinSlashingPenaltyQuotientAltair, "MIN_SLASHING_PENALTY_QUOTIENT_ALTAIR",
      "MIN_SLASHING_PENALTY_QUOTIENT_ALTAIR", Uint64),
    F(ProportionalSlashingMultiplierAltair, "PROPORTIONAL_SLASHING_MULTIPLIER_ALTAIR",
      "PROPORTIONAL_SLASHING_MULTIPLIER_ALTAIR", Uint64),
    F(MinSlashingPenaltyQuotientBellatrix, "MIN_SLASHING_PENALTY_QUOTIENT_BELLATRIX",
      "MIN_SLASHING_PENALTY_QUOTIENT_BELLATRIX", Uint64),
    F(ProportionalSlashingMultiplierBellatrix, "PROPORTIONAL_SLASHING_MULTIPLIER_BELLATRIX",
      "PROPORTIONAL_SLASHING_MULTIPLIER_BELLATRIX", Uint64),
    F(InactivityPenaltyQuotientBellatrix, "INACTIVITY_PENALTY_QUOTIENT_BELLATRIX",
      "INACTIVITY_PENALTY_QUOTIENT_BELLATRIX", Uint64),
    F(MinSyncCommitteeParticipants, "MIN_SYNC_COMMITTEE_PARTICIPANTS",
      "MIN_SYNC_COMMITTEE_PARTICIPANTS", Uint64),
    F(TerminalBlockHash, "TERMINAL_BLOCK_HASH", "TERMINAL_BLOCK_HASH", Hash),
    F(TerminalBlockHashActivationEpoch, "TERMINAL_BLOCK_HASH_ACTIVATION_EPOCH",
      "TERMINAL_BLOCK_HASH_ACTIVATION_EPOCH", Uint64),
    F(TerminalTotalDifficulty, "TERMINAL_TOTAL_DIFFICULTY", "TERMINAL_TOTAL_DIFFICULTY", Text),
    F(DefaultFeeRecipient, "", "", Address),
    F(DefaultBuilderGasLimit, "", "", Uint64),
    F(MaxBuilderConsecutiveMissedSlots, "", "", Uint64),
    F(MaxBuilderEpochMissedSlots, "", "", Uint64),
    F(MaxBlobGasPerBlock, "MAX_BLOB_GAS_PER_BLOCK", "MAX_BLOB_GAS_PER_BLOCK", Uint64),
    F(MaxBlobsPerBlock, "MAX_BLOBS_PER_BLOCK", "MAX_BLOBS_PER_BLOCK", Uint64),
}};

#undef F
#undef OSTRIM_CLPARAMS_FIELD

}  // namespace ostrim::cl::clparams
