/*
 * Builds the consensus parameter records of six networks and hands them out by network type. One
 * base record is filled in for the main network and kept as a static; each network takes a copy,
 * overrides what differs and calls InitializeForkSchedule as its last step. The finished copies go
 * into a second static, a table built on first use. The shared base record itself does not go
 * through InitializeForkSchedule here, while the main-network copy in the table does.
 */
#include "cl/clparams/networks.h"

#include <limits>

#include "cl/clparams/bootnodes.h"

namespace ostrim::cl::clparams {
namespace {

// Stands for an epoch or slot that no chain reaches, so whatever is set to it stays inactive.
constexpr std::uint64_t kMaxUint64 = std::numeric_limits<std::uint64_t>::max();

// The bytes are stored in the order written, so domain(0x0a, 0x00, 0x00, 0x00) has 0x0a as its
// first byte.
constexpr common::Bytes4 domain(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                std::uint8_t b3) {
  return common::Bytes4(std::array<std::uint8_t, 4>{b0, b1, b2, b3});
}

// Every other network starts from these values, so a change here also reaches each network that
// does not override the field. SlotsPerHistoricalRoot, for example, is overridden by none of them.
BeaconChainConfig makeMainnet() {
  BeaconChainConfig c;
  // Constants.
  c.GenesisSlot = 0;
  c.GenesisEpoch = 0;
  c.FarFutureEpoch = kMaxUint64;
  c.FarFutureSlot = kMaxUint64;
  c.BaseRewardsPerEpoch = 4;
  c.DepositContractTreeDepth = 32;
  c.JustificationBitsLength = 0;

  c.PresetBase = "mainnet";
  c.ConfigName = "mainnet";

  // Misc.
  c.TargetCommitteeSize = 128;
  c.MaxValidatorsPerCommittee = 2048;
  c.MaxCommitteesPerSlot = 64;
  c.MinPerEpochChurnLimit = 4;
  // The consensus rules divide the active validator count by this, with MinPerEpochChurnLimit as
  // the floor: the limit stays at 4 until 5 * 65536 = 327680 validators are active.
  c.ChurnLimitQuotient = 65536;
  c.MaxPerEpochActivationChurnLimit = 8;
  c.ShuffleRoundCount = 90;
  c.MinGenesisActiveValidatorCount = 16384;
  c.MinGenesisTime = 1606824000;
  c.TargetAggregatorsPerCommittee = 16;
  // The three hysteresis values work together. A quarter of EffectiveBalanceIncrement is 0.25 ETH,
  // so the effective balance drops once the balance is more than 1 * 0.25 ETH below it and rises
  // once it is more than 5 * 0.25 = 1.25 ETH above it.
  c.HysteresisQuotient = 4;
  c.HysteresisDownwardMultiplier = 1;
  c.HysteresisUpwardMultiplier = 5;
  c.MinEpochsForBlobsSidecarsRequest = 4096;

  // Gwei values.
  c.MinDepositAmount = 1000000000;
  // Amounts are in Gwei, 10^9 to one ETH, so this is 32 ETH and the ejection balance is 16 ETH.
  c.MaxEffectiveBalance = 32000000000;
  c.EjectionBalance = 16000000000;
  c.EffectiveBalanceIncrement = 1000000000;

  // Initial values.
  c.BLSWithdrawalPrefixByte = 0x00;
  c.ETH1AddressWithdrawalPrefixByte = 0x01;

  // Time parameters.
  c.GenesisDelay = 604800;
  c.MinAttestationInclusionDelay = 1;
  c.SecondsPerSlot = 12;
  // With 12-second slots an epoch lasts 384 seconds. Fields counted in epochs scale with this: the
  // 64-epoch voting period is 2048 slots.
  c.SlotsPerEpoch = 32;
  c.MinSeedLookahead = 1;
  c.MaxSeedLookahead = 4;
  c.EpochsPerEth1VotingPeriod = 64;
  c.SlotsPerHistoricalRoot = 8192;
  c.MinValidatorWithdrawabilityDelay = 256;
  c.ShardCommitteePeriod = 256;
  c.MinEpochsToInactivityPenalty = 4;
  c.Eth1FollowDistance = 2048;
  c.SafeSlotsToUpdateJustified = 8;
  c.DeprecatedSafeSlotsToImportOptimistically = 0;
  c.SecondsPerETH1Block = 14;
  c.ProposerScoreBoost = 40;
  c.IntervalsPerSlot = 3;

  // Ethereum PoW parameters.
  c.DepositChainID = 1;
  c.DepositNetworkID = 1;
  c.DepositContractAddress = "0x00000000219ab540356cBB839Cbe05303d7705Fa";

  // Validator parameters.
  c.RandomSubnetsPerValidator = 1;
  c.EpochsPerRandomSubnetSubscription = 256;

  // State list lengths.
  c.EpochsPerHistoricalVector = 65536;
  c.EpochsPerSlashingsVector = 8192;
  // 2^24, and the registry limit is 2^40. SSZ hashes a list to the depth given by its limit, so
  // these bounds are part of the state root and not just capacity checks.
  c.HistoricalRootsLimit = 16777216;
  c.ValidatorRegistryLimit = 1099511627776;

  // Rewards and penalties.
  c.BaseRewardFactor = 64;
  c.WhistleBlowerRewardQuotient = 512;
  c.ProposerRewardQuotient = 8;
  // 2^26. As a divisor, a smaller value means a larger penalty: the Altair value is 3 * 2^24 and
  // the Bellatrix value 2^24, so the penalty grows with each of these forks.
  c.InactivityPenaltyQuotient = 67108864;
  // The initial slashing penalty is the effective balance divided by this: 32 ETH / 128 = 0.25
  // ETH. The Altair and Bellatrix quotients, 64 and 32, raise it to 0.5 and 1 ETH.
  c.MinSlashingPenaltyQuotient = 128;
  c.ProportionalSlashingMultiplier = 1;

  // Max operations per block.
  c.MaxProposerSlashings = 16;
  c.MaxAttesterSlashings = 2;
  c.MaxAttestations = 128;
  c.MaxDeposits = 16;
  c.MaxVoluntaryExits = 16;
  c.MaxWithdrawalsPerPayload = 16;
  c.MaxBlsToExecutionChanges = 16;
  c.MaxValidatorsPerWithdrawalsSweep = 16384;

  // Signature domains. DomainBlobSideCar is left zero.
  c.DomainBeaconProposer = domain(0x00, 0x00, 0x00, 0x00);
  c.DomainBeaconAttester = domain(0x01, 0x00, 0x00, 0x00);
  c.DomainRandao = domain(0x02, 0x00, 0x00, 0x00);
  c.DomainDeposit = domain(0x03, 0x00, 0x00, 0x00);
  c.DomainVoluntaryExit = domain(0x04, 0x00, 0x00, 0x00);
  c.DomainSelectionProof = domain(0x05, 0x00, 0x00, 0x00);
  c.DomainAggregateAndProof = domain(0x06, 0x00, 0x00, 0x00);
  c.DomainSyncCommittee = domain(0x07, 0x00, 0x00, 0x00);
  c.DomainSyncCommitteeSelectionProof = domain(0x08, 0x00, 0x00, 0x00);
  c.DomainContributionAndProof = domain(0x09, 0x00, 0x00, 0x00);
  // The marker sits in the last byte, unlike the protocol domains above, whose type is in the
  // first byte. This keeps application signatures from colliding with consensus ones.
  c.DomainApplicationMask = domain(0x00, 0x00, 0x00, 0x01);
  c.DomainApplicationBuilder = domain(0x00, 0x00, 0x00, 0x01);
  c.DomainBLSToExecutionChange = domain(0x0a, 0x00, 0x00, 0x00);

  // Slasher settings.
  c.PruneSlasherStoragePeriod = 10;
  c.SlashingProtectionPruningEpochs = 512;

  // Forks.
  c.GenesisForkVersion = 0x00000000;
  c.AltairForkVersion = 0x01000000;
  c.AltairForkEpoch = 74240;
  c.BellatrixForkVersion = 0x02000000;
  c.BellatrixForkEpoch = 144896;
  c.CapellaForkVersion = 0x03000000;
  c.CapellaForkEpoch = 194048;
  c.DenebForkVersion = 0x04000000;
  c.DenebForkEpoch = 269568;

  // Altair.
  c.TimelySourceFlagIndex = 0;
  c.TimelyTargetFlagIndex = 1;
  c.TimelyHeadFlagIndex = 2;
  // The five reward weights must add up to WeightDenominator: 14 + 26 + 14 for the flags, 2 for
  // sync and 8 for the proposer make 64. Changing one means rebalancing the others.
  c.TimelySourceWeight = 14;
  c.TimelyTargetWeight = 26;
  c.TimelyHeadWeight = 14;
  c.SyncRewardWeight = 2;
  c.WeightDenominator = 64;
  c.ProposerWeight = 8;
  c.TargetAggregatorsPerSyncSubcommittee = 16;
  c.SyncCommitteeSubnetCount = 4;
  // Split over the 4 sync subnets, this gives 128 members each.
  c.SyncCommitteeSize = 512;
  c.InactivityScoreBias = 4;
  c.InactivityScoreRecoveryRate = 16;
  c.EpochsPerSyncCommitteePeriod = 256;
  c.InactivityPenaltyQuotientAltair = 50331648;
  c.MinSlashingPenaltyQuotientAltair = 64;
  c.ProportionalSlashingMultiplierAltair = 2;

  // Bellatrix.
  c.MinSlashingPenaltyQuotientBellatrix = 32;
  c.ProportionalSlashingMultiplierBellatrix = 3;
  c.InactivityPenaltyQuotientBellatrix = 16777216;
  c.MinSyncCommitteeParticipants = 1;

  // The merge.
  c.TerminalBlockHash = common::Hash();
  // The zero hash together with an unreachable epoch means that no terminal block is forced; the
  // merge is decided by total difficulty.
  c.TerminalBlockHashActivationEpoch = kMaxUint64;
  // Kept as decimal text because the value, 5.875 * 10^22, does not fit in 64 bits.
  c.TerminalTotalDifficulty = "58750000000000000000000";

  // Block builder settings.
  c.DefaultFeeRecipient = common::Address();
  c.DefaultBuilderGasLimit = 30000000;
  c.MaxBuilderConsecutiveMissedSlots = 3;
  c.MaxBuilderEpochMissedSlots = 8;

  // Deneb.
  c.MaxBlobGasPerBlock = 786432;
  // Tied to MaxBlobGasPerBlock: 6 blobs of 131072 gas each make 786432, so the two have to change
  // together.
  c.MaxBlobsPerBlock = 6;
  return c;
}

}  // namespace

// Built on the first call and kept until the program ends; C++ makes that initialisation run once
// even with concurrent callers. The reference is const, so the network functions copy the record
// before changing it.
const BeaconChainConfig& MainnetBeaconConfig() {
  static const BeaconChainConfig c = makeMainnet();
  return c;
}

BeaconChainConfig mainnetConfig() {
  BeaconChainConfig c = MainnetBeaconConfig();
  c.InitializeForkSchedule();
  return c;
}

// Fields not set here keep their main-network values, such as 32 slots per epoch.
BeaconChainConfig sepoliaConfig() {
  BeaconChainConfig c = MainnetBeaconConfig();
  c.ConfigName = "sepolia";
  c.MinGenesisTime = 1655647200;
  c.GenesisDelay = 86400;
  c.MinGenesisActiveValidatorCount = 1300;
  c.SecondsPerETH1Block = 14;
  c.DepositChainID = 11155111;
  c.DepositNetworkID = 11155111;
  c.GenesisForkVersion = 0x90000069;
  c.AltairForkVersion = 0x90000070;
  c.AltairForkEpoch = 50;
  c.BellatrixForkVersion = 0x90000071;
  c.BellatrixForkEpoch = 100;
  c.CapellaForkVersion = 0x90000072;
  c.CapellaForkEpoch = 56832;
  c.DenebForkVersion = 0x90000073;
  c.DenebForkEpoch = 132608;
  c.TerminalTotalDifficulty = "17000000000000000";
  c.DepositContractAddress = "0x7f02C3E3c98b133055B8B348B2Ac625669Ed295D";
  // Comes after the overrides so that it works on this network's fork versions and epochs, not on
  // those copied from the main network.
  c.InitializeForkSchedule();
  return c;
}

BeaconChainConfig goerliConfig() {
  BeaconChainConfig c = MainnetBeaconConfig();
  // The configuration name differs from the enum name GoerliNetwork, so a comparison against
  // ConfigName has to use "prater".
  c.ConfigName = "prater";
  c.MinGenesisTime = 1614588812;
  // Added to the minimum genesis time this gives 1614588812 + 1919188 = 1616508000.
  c.GenesisDelay = 1919188;
  c.SecondsPerETH1Block = 14;
  c.DepositChainID = 5;
  c.DepositNetworkID = 5;
  c.GenesisForkVersion = 0x00001020;
  c.AltairForkVersion = 0x01001020;
  c.AltairForkEpoch = 36660;
  c.BellatrixForkVersion = 0x02001020;
  c.BellatrixForkEpoch = 112260;
  c.CapellaForkVersion = 0x03001020;
  c.CapellaForkEpoch = 162304;
  c.DenebForkVersion = 0x04001020;
  c.DenebForkEpoch = 231680;
  c.TerminalTotalDifficulty = "10790000";
  c.DepositContractAddress = "0xff50ed3d0ec03aC01D4C79aAd74928BFF48a7b2b";
  c.InitializeForkSchedule();
  return c;
}

// Many lines repeat the main-network value, such as SecondsPerSlot and ChurnLimitQuotient. They
// pin the value, so a later change to the base record does not carry over to this network.
BeaconChainConfig holeskyConfig() {
  BeaconChainConfig c = MainnetBeaconConfig();
  c.ConfigName = "holesky";
  c.MinGenesisActiveValidatorCount = 16384;
  c.MinGenesisTime = 1695902100;
  c.GenesisDelay = 300;
  c.SecondsPerSlot = 12;
  c.Eth1FollowDistance = 2048;
  c.DepositChainID = 17000;
  c.DepositNetworkID = 17000;
  c.GenesisForkVersion = 0x01017000;
  c.AltairForkVersion = 0x02017000;
  // Altair and Bellatrix both start at epoch 0, the genesis epoch, so three fork versions share
  // that epoch and the chain runs under Bellatrix rules from its first slot.
  c.AltairForkEpoch = 0;
  c.BellatrixForkVersion = 0x03017000;
  c.BellatrixForkEpoch = 0;
  c.CapellaForkVersion = 0x04017000;
  c.CapellaForkEpoch = 256;
  c.DenebForkVersion = 0x05017000;
  c.DenebForkEpoch = 29696;
  // A terminal difficulty of zero is met from the start, so there is no proof-of-work phase to
  // wait for.
  c.TerminalTotalDifficulty = "0";
  c.TerminalBlockHash = common::Hash();
  c.TerminalBlockHashActivationEpoch = kMaxUint64;
  c.DepositContractAddress = "0x4242424242424242424242424242424242424242";
  c.BaseRewardFactor = 64;
  c.SlotsPerEpoch = 32;
  c.EpochsPerSyncCommitteePeriod = 256;
  c.InactivityScoreBias = 4;
  c.InactivityScoreRecoveryRate = 16;
  // 28 ETH, against 16 ETH on the main network.
  c.EjectionBalance = 28000000000;
  c.MinPerEpochChurnLimit = 4;
  c.ChurnLimitQuotient = 65536;
  c.ProposerScoreBoost = 40;
  c.InitializeForkSchedule();
  return c;
}

BeaconChainConfig gnosisConfig() {
  BeaconChainConfig c = MainnetBeaconConfig();
  c.ConfigName = "gnosis";
  c.MinGenesisTime = 1638968400;
  c.MinGenesisActiveValidatorCount = 4096;
  c.GenesisDelay = 6000;
  c.SecondsPerSlot = 5;
  c.Eth1FollowDistance = 1024;
  // A sixteenth of the main-network quotient, so the churn limit leaves its floor of 4 at 5 * 4096
  // = 20480 active validators.
  c.ChurnLimitQuotient = 4096;
  c.SecondsPerETH1Block = 6;
  c.DepositChainID = 100;
  c.DepositNetworkID = 100;
  c.GenesisForkVersion = 0x00000064;
  c.AltairForkVersion = 0x01000064;
  c.AltairForkEpoch = 512;
  c.BellatrixForkVersion = 0x02000064;
  c.BellatrixForkEpoch = 385536;
  c.CapellaForkVersion = 0x03000064;
  c.CapellaForkEpoch = 648704;
  c.DenebForkVersion = 0x04000064;
  c.DenebForkEpoch = 889856;
  c.TerminalTotalDifficulty = "8626000000000000000000058750000000000000000000";
  c.DepositContractAddress = "0x0B98057eA310F4d31F2a452B414647007d1645d9";
  c.BaseRewardFactor = 25;
  // With 5-second slots an epoch lasts 80 seconds, so any epoch count inherited from the base
  // record covers much less time than the main network's 384-second epochs.
  c.SlotsPerEpoch = 16;
  // Doubled because epochs have half as many slots: 512 * 16 = 8192 slots, the same as 256 * 32 on
  // the main network.
  c.EpochsPerSyncCommitteePeriod = 512;
  c.InactivityScoreRecoveryRate = 16;
  c.InactivityScoreBias = 4;
  c.MaxWithdrawalsPerPayload = 8;
  c.MaxValidatorsPerWithdrawalsSweep = 8192;
  c.MaxPerEpochActivationChurnLimit = 2;
  c.InitializeForkSchedule();
  return c;
}

BeaconChainConfig chiadoConfig() {
  BeaconChainConfig c = MainnetBeaconConfig();
  c.ConfigName = "chiado";
  c.MinGenesisTime = 1665396000;
  c.MinGenesisActiveValidatorCount = 6000;
  c.GenesisDelay = 300;
  c.SecondsPerSlot = 5;
  c.Eth1FollowDistance = 1024;
  c.ChurnLimitQuotient = 4096;
  c.SecondsPerETH1Block = 6;
  c.DepositChainID = 10200;
  c.DepositNetworkID = 10200;
  // The low byte 0x6f is common to all five versions and the top byte counts the forks from 0 to
  // 4, which keeps them distinct from the versions of the other networks.
  c.GenesisForkVersion = 0x0000006f;
  c.AltairForkVersion = 0x0100006f;
  c.AltairForkEpoch = 90;
  c.BellatrixForkVersion = 0x0200006f;
  c.BellatrixForkEpoch = 180;
  c.CapellaForkVersion = 0x0300006f;
  c.CapellaForkEpoch = 244224;
  c.DenebForkVersion = 0x0400006f;
  c.DenebForkEpoch = 516608;
  c.TerminalTotalDifficulty = "231707791542740786049188744689299064356246512";
  c.DepositContractAddress = "0xb97036A26259B7147018913bD58a774cf91acf25";
  c.BaseRewardFactor = 25;
  c.SlotsPerEpoch = 16;
  // As on Gnosis, this keeps a sync committee period at 8192 slots despite the 16-slot epochs.
  c.EpochsPerSyncCommitteePeriod = 512;
  c.MaxPerEpochActivationChurnLimit = 2;
  c.InitializeForkSchedule();
  return c;
}

// The lambda runs once, on the first call, and its result is const from then on. A new network
// needs a NetworkType value, a function like those above and an emplace here.
const BeaconConfigMap& BeaconConfigs() {
  static const BeaconConfigMap m = [] {
    BeaconConfigMap out;
    out.reserve(6);
    out.emplace(NetworkType::MainnetNetwork, mainnetConfig());
    out.emplace(NetworkType::SepoliaNetwork, sepoliaConfig());
    out.emplace(NetworkType::GoerliNetwork, goerliConfig());
    out.emplace(NetworkType::HoleskyNetwork, holeskyConfig());
    out.emplace(NetworkType::GnosisNetwork, gnosisConfig());
    out.emplace(NetworkType::ChiadoNetwork, chiadoConfig());
    return out;
  }();
  return m;
}

// The return values are dropped on purpose. MainnetBeaconConfig and BeaconConfigs build their
// statics on the first call, so running this early moves that cost to startup, and later calls
// just return the references.
void init() {
  // In the order the values depend on each other: the bootstrap lists, the main-network record
  // with its domains, then the table of copies of it.
  MainnetBootstrapNodes();
  SepoliaBootstrapNodes();
  GnosisBootstrapNodes();
  ChiadoBootstrapNodes();
  HoleskyBootstrapNodes();
  MainnetBeaconConfig();
  BeaconConfigs();
}

}  // namespace ostrim::cl::clparams
