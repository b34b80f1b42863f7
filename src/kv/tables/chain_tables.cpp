// The built-in table lists, grouped by what the tables hold; start-up sorts ChainTables.

#include "kv/tables/tables.h"

namespace ostrim::kv {
namespace {

// Each name is also the key of the table's entry in ChainTablesCfg. A table that needs no flags is
// only listed here, and reinit adds its all-zero entry. Sorting does not remove repeats, so a name
// should appear once.
std::vector<std::string> chainTables() {
  return {
      // Blocks, headers, receipts and bookkeeping.
      "TxSender", "TransactionLog", "SyncStage", "Snapshots", "Sequence", "Receipt",
      "NonCanonicalTransaction", "Migration", "MaxTxNum", "LastHeader", "LastForkchoice",
      "LastBlock", "Issuance", "HeadersTotalDifficulty", "HeaderNumber", "Header", "DbInfo",
      "Config", "CanonicalHeader", "BlockTransactionLookup", "BlockTransaction", "BlockBody",
      "BadHeaderNumber",
      // Current state.
      "VerkleTrie", "VerkleRoots", "TrieStorage", "TrieAccount", "TEVMCode", "StateStorage",
      "StateEvents", "StateCommitment", "StateCode", "StateAccounts", "PlainState", "PlainCodeHash",
      "IncarnationMap", "HashedStorage", "HashedCodeHash", "HashedAccount", "Code",
      // History, change sets and indices.
      "TracesToKeys", "TracesToIdx", "TracesFromKeys", "TracesFromIdx", "StorageVals",
      "StorageKeys", "StorageIdx", "StorageHistoryVals", "StorageHistoryKeys", "StorageHistory",
      "StorageChangeSet", "RStorageKeys", "RStorageIdx", "RCodeKeys", "RCodeIdx", "RAccountKeys",
      "RAccountIdx", "LogTopicsKeys", "LogTopicsIdx", "LogTopicIndex", "LogAddressKeys",
      "LogAddressIndex", "LogAddressIdx", "CumulativeTransactionIndex", "CumulativeGasIndex",
      "CommitmentVals", "CommitmentKeys", "CommitmentIdx", "CommitmentHistoryVals",
      "CommitmentHistoryKeys", "CodeVals", "CodeKeys", "CodeIdx", "CodeHistoryVals",
      "CodeHistoryKeys", "CallTraceSet", "CallToIndex", "CallFromIndex", "AccountVals",
      "AccountKeys", "AccountIdx", "AccountHistoryVals", "AccountHistoryKeys", "AccountHistory",
      "AccountChangeSet",
      // Bor consensus.
      "BorSpans", "BorSeparate", "BorReceipt", "BorMilestones", "BorMilestoneEnds", "BorFinality",
      "BorEvents", "BorEventNums", "BorCheckpoints", "BorCheckpointEnds",
      "BlockBorTransactionLookup",
      // Clique consensus.
      "CliqueSnapshot", "CliqueSeparate", "CliqueLastSnapshot",
      // Consensus layer.
      "ValidatorSlashings", "ValidatorPublickeys", "ValidatorEffectiveBalance", "ValidatorBalance",
      "StaticValidators", "StatesProcessingProgress", "StateRootToBlockRoot", "StateRoot",
      "SlotData", "RandaoMixes", "PreviousEpochParticipation", "NextSyncCommittee",
      "LightClientUpdates", "LastBeaconSnapshot", "KzgCommitmentToBlob",
      "InvertedValidatorPublickeys", "IntraRandaoMixes", "InactivityScores", "HistoricalSummaries",
      "HistoricalRoots", "HighestFinalized", "Eth1DataVotes", "EpochData", "EffectiveBalancesDump",
      "DevPendingEpoch", "DevEpoch", "CurrentSyncCommittee", "CurrentExecutionPayload",
      "CurrentEpochParticipation", "CanonicalBlockRoots", "BlockRootToStateRoot", "BlockRootToSlot",
      "BlockRootToParentRoot", "BlockRootToKzgCommitments", "BlockRootToBlockNumber",
      "BlockRootToBlockHash", "BlockRoot", "BlockProposers", "BeaconState", "BeaconBlockHeaders",
      "BeaconBlock", "BalancesDump", "Attestetations", "ActiveValidatorIndicies",
  };
}

// Holds only the entries that differ from the all-zero default. For PlainState, 60 bytes are a
// 20-byte address, an 8-byte incarnation and a 32-byte slot: the first 28 stay as the key and the
// slot moves into the value. For HashedStorage, 72 is 32 + 8 + 32, of which 40 stay and 32 move.
// The slots of one account incarnation thus become sorted values of one key, which is why both
// tables need DupSort.
TableCfg chainTablesCfg() {
  // Keys of PlainState (address, incarnation, slot: 60 bytes) and HashedStorage (hashed address,
  // incarnation, hashed slot: 72 bytes) are stored under their account prefix.
  TableCfg cfg{
      {"HashedStorage", {.Flags = DupSort, .AutoDupSortKeysConversion = true, .DupFromLen = 72,
                         .DupToLen = 40}},
      {"PlainState", {.Flags = DupSort, .AutoDupSortKeysConversion = true, .DupFromLen = 60,
                      .DupToLen = 28}},
  };
  // These tables need DupSort but no key conversion. CodeHistoryVals and CommitmentHistoryVals are
  // not among them, unlike AccountHistoryVals and StorageHistoryVals, and so get Default flags
  // from reinit. A name must match its spelling in chainTables: a misspelt one would add an entry
  // of its own and leave the real table without DupSort.
  for (const char* name : {
           "AccountChangeSet", "StorageChangeSet", "CallTraceSet",
           "AccountKeys", "AccountHistoryKeys", "AccountHistoryVals", "AccountIdx",
           "StorageKeys", "StorageHistoryKeys", "StorageHistoryVals", "StorageIdx",
           "CodeKeys", "CodeHistoryKeys", "CodeIdx",
           "CommitmentKeys", "CommitmentHistoryKeys", "CommitmentIdx",
           "LogAddressKeys", "LogAddressIdx", "LogTopicsKeys", "LogTopicsIdx",
           "TracesFromKeys", "TracesFromIdx", "TracesToKeys", "TracesToIdx",
           "RAccountKeys", "RAccountIdx", "RStorageKeys", "RStorageIdx", "RCodeKeys", "RCodeIdx",
       }) {
    // emplace does not replace an existing entry, so the conversion settings above would survive
    // even if their tables were named in this loop.
    cfg.emplace(name, TableCfgItem{.Flags = DupSort});
  }
  return cfg;
}

}  // namespace

// Fills only part of the sets and leaves the rest to reinit: PoolTablesCfg and TorrentTablesCfg
// start empty and gain a default entry for each listed table. EmptyTables gets no names, so its
// configuration stays empty too.
TableSets builtinTableSets() {
  TableSets s;
  s.ChainTables = chainTables();
  // Neither name is in chainTables. Their ChainTablesCfg entries are created by reinit, so that
  // map holds tables the ChainTables list lacks.
  s.DeprecatedTables = {"Clique", "TransitionBlock"};
  s.PoolTables = {"RecentLocalTransaction", "PoolTransaction", "PoolInfo"};
  s.TorrentTables = {"BittorrentCompletion", "BittorrentInfo"};
  s.StateRDTables = {"PlainStateR", "PlainStateD", "CodeR", "CodeD", "PlainContractR",
                     "PlainContractD"};
  s.ChainTablesCfg = chainTablesCfg();
  // PlainStateR, CodeR and PlainContractR are left out because the default entry from reinit is
  // enough for them.
  s.StateRDTablesCfg = {
      {"PlainStateD", {.Flags = DupSort}},
      {"CodeD", {.Flags = DupSort}},
      {"PlainContractD", {.Flags = DupSort}},
  };
  return s;
}

}  // namespace ostrim::kv
