/*
 * Checks the table name lists, the per-table configurations built alongside them, and the metrics
 * that exist after init(). The process-wide lists are read through accessors such as
 * ChainTables(), while reinit is also run directly on a small hand-made TableSets, where its
 * effect on each entry can be followed. The long sorted list serves two tests: it is the expected
 * state after init() and also what a plain sort of the builtin names must give. If the whole
 * binary runs in one process, init() is called more than once and the expected values must still
 * hold.
 */
#include "kv/tables/tables.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kv/tables/interfaces.h"
#include "kv/tables/metrics.h"
#include "metrics/metrics.h"

namespace ostrim::kv {
namespace {

// The main chain database's tables in ascending byte order.
const std::vector<std::string> kSortedChainTables = {
     "AccountChangeSet", "AccountHistory", "AccountHistoryKeys", "AccountHistoryVals", "AccountIdx",
     "AccountKeys", "AccountVals", "ActiveValidatorIndicies", "Attestetations", "BadHeaderNumber",
     "BalancesDump", "BeaconBlock", "BeaconBlockHeaders", "BeaconState", "BlockBody",
     "BlockBorTransactionLookup", "BlockProposers", "BlockRoot", "BlockRootToBlockHash",
     "BlockRootToBlockNumber", "BlockRootToKzgCommitments", "BlockRootToParentRoot",
     "BlockRootToSlot", "BlockRootToStateRoot", "BlockTransaction", "BlockTransactionLookup",
     "BorCheckpointEnds", "BorCheckpoints", "BorEventNums", "BorEvents", "BorFinality",
     "BorMilestoneEnds", "BorMilestones", "BorReceipt", "BorSeparate", "BorSpans", "CallFromIndex",
     "CallToIndex", "CallTraceSet", "CanonicalBlockRoots", "CanonicalHeader", "CliqueLastSnapshot",
     "CliqueSeparate", "CliqueSnapshot", "Code", "CodeHistoryKeys", "CodeHistoryVals", "CodeIdx",
     "CodeKeys", "CodeVals", "CommitmentHistoryKeys", "CommitmentHistoryVals", "CommitmentIdx",
     "CommitmentKeys", "CommitmentVals", "Config", "CumulativeGasIndex",
     "CumulativeTransactionIndex", "CurrentEpochParticipation", "CurrentExecutionPayload",
     "CurrentSyncCommittee", "DbInfo", "DevEpoch", "DevPendingEpoch", "EffectiveBalancesDump",
     "EpochData", "Eth1DataVotes", "HashedAccount", "HashedCodeHash", "HashedStorage", "Header",
     "HeaderNumber", "HeadersTotalDifficulty", "HighestFinalized", "HistoricalRoots",
     "HistoricalSummaries", "InactivityScores", "IncarnationMap", "IntraRandaoMixes",
     "InvertedValidatorPublickeys", "Issuance", "KzgCommitmentToBlob", "LastBeaconSnapshot",
     "LastBlock", "LastForkchoice", "LastHeader", "LightClientUpdates", "LogAddressIdx",
     "LogAddressIndex", "LogAddressKeys", "LogTopicIndex", "LogTopicsIdx", "LogTopicsKeys",
     "MaxTxNum", "Migration", "NextSyncCommittee", "NonCanonicalTransaction", "PlainCodeHash",
     "PlainState", "PreviousEpochParticipation", "RAccountIdx", "RAccountKeys", "RCodeIdx",
     "RCodeKeys", "RStorageIdx", "RStorageKeys", "RandaoMixes", "Receipt", "Sequence", "SlotData",
     "Snapshots", "StateAccounts", "StateCode", "StateCommitment", "StateEvents", "StateRoot",
     "StateRootToBlockRoot", "StateStorage", "StatesProcessingProgress", "StaticValidators",
     "StorageChangeSet", "StorageHistory", "StorageHistoryKeys", "StorageHistoryVals", "StorageIdx",
     "StorageKeys", "StorageVals", "SyncStage", "TEVMCode", "TracesFromIdx", "TracesFromKeys",
     "TracesToIdx", "TracesToKeys", "TransactionLog", "TrieAccount", "TrieStorage", "TxSender",
     "ValidatorBalance", "ValidatorEffectiveBalance", "ValidatorPublickeys", "ValidatorSlashings",
     "VerkleRoots", "VerkleTrie",
};

TEST(Tables, ChainTablesAreSortedByBytes) {
  init();
  // Vector equality compares order as well as content, so this one check covers missing, extra and
  // misplaced names.
  EXPECT_EQ(ChainTables(), kSortedChainTables);
  // The assertion stops the test here on a wrong size, before the indexing below.
  ASSERT_EQ(ChainTables().size(), 143u);
  EXPECT_EQ(ChainTables()[0], "AccountChangeSet");
  EXPECT_EQ(ChainTables()[1], "AccountHistory");
  EXPECT_EQ(ChainTables()[2], "AccountHistoryKeys");
  EXPECT_EQ(ChainTables().back(), "VerkleTrie");
  // Gives the position of a name in the list. An unknown name yields the list's size, so it would
  // rank after every real table.
  const auto at = [](std::string_view name) {
    return std::find(ChainTables().begin(), ChainTables().end(), name) - ChainTables().begin();
  };
  // The second byte decides: 'A' is 0x41 and 'a' is 0x61, so the name with the capital comes
  // first.
  EXPECT_LT(at("RAccountIdx"), at("RandaoMixes"));
}

TEST(Tables, BuiltinListIsNotAlreadySorted) {
  // reinit's sort is what puts the list in order.
  const TableSets raw = builtinTableSets();
  // If the builtin list were already in order, the sorted-list test would pass even without a sort
  // in reinit.
  EXPECT_FALSE(std::is_sorted(raw.ChainTables.begin(), raw.ChainTables.end()));
  std::vector<std::string> sorted = raw.ChainTables;
  std::sort(sorted.begin(), sorted.end());
  // Sorting alone must turn the builtin names into the expected list, which shows that no chain
  // table is missing from the builtin set or present only there.
  EXPECT_EQ(sorted, kSortedChainTables);
}

TEST(Tables, ConfigurationsCoverEveryTable) {
  // Two more entries than the 143 listed chain tables. The loop below finds each listed name here,
  // and the extra two are "Clique" and "TransitionBlock", which have a configuration marked
  // deprecated but are not in the list.
  EXPECT_EQ(ChainTablesCfg().size(), 145u);
  EXPECT_EQ(PoolTablesCfg().size(), 3u);
  EXPECT_TRUE(EmptyTablesCfg().empty());
  EXPECT_EQ(TorrentTablesCfg().size(), 2u);
  EXPECT_EQ(StateRDTablesCfg().size(), 6u);
  for (const std::string& name : ChainTables()) EXPECT_TRUE(ChainTablesCfg().contains(name)) << name;
  // The expected order is not byte order, in which "PoolInfo" would come first. Unlike the chain
  // list, this one has to stay as it was declared.
  EXPECT_EQ(PoolTables(),
            (std::vector<std::string>{"RecentLocalTransaction", "PoolTransaction", "PoolInfo"}));
  EXPECT_EQ(TorrentTables(), (std::vector<std::string>{"BittorrentCompletion", "BittorrentInfo"}));
  EXPECT_TRUE(EmptyTables().empty());
}

TEST(Tables, EntriesAfterStart) {
  struct Case {
    // Held by reference, so a row does not copy a whole configuration map.
    const TableCfg& cfg;
    const char* table;
    TableCfgItem want;
  };
  // Fields left out of an expected item keep their defaults and are compared too, so {} asks for
  // an entry with no flags, no deprecation mark and no key conversion. The two rows with
  // conversion also fix both lengths, 72 to 40 and 60 to 28, each a difference of 32.
  const Case cases[] = {
      {ChainTablesCfg(), "Clique", {.IsDeprecated = true}},
      {ChainTablesCfg(), "TransitionBlock", {.IsDeprecated = true}},
      {ChainTablesCfg(), "HashedStorage",
       {.Flags = DupSort, .AutoDupSortKeysConversion = true, .DupFromLen = 72, .DupToLen = 40}},
      {ChainTablesCfg(), "PlainState",
       {.Flags = DupSort, .AutoDupSortKeysConversion = true, .DupFromLen = 60, .DupToLen = 28}},
      {ChainTablesCfg(), "AccountChangeSet", {.Flags = DupSort}},
      {ChainTablesCfg(), "RCodeIdx", {.Flags = DupSort}},
      {ChainTablesCfg(), "TracesToIdx", {.Flags = DupSort}},
      {ChainTablesCfg(), "Header", {}},
      {ChainTablesCfg(), "AccountHistory", {}},
      {StateRDTablesCfg(), "PlainStateD", {.Flags = DupSort}},
      {StateRDTablesCfg(), "CodeD", {.Flags = DupSort}},
      {StateRDTablesCfg(), "PlainContractD", {.Flags = DupSort}},
      {StateRDTablesCfg(), "PlainStateR", {}},
      {PoolTablesCfg(), "PoolInfo", {}},
      {TorrentTablesCfg(), "BittorrentInfo", {}},
  };
  for (const Case& c : cases) {
    // Checked before at(), so a missing table is reported by name and not as a failed lookup.
    ASSERT_TRUE(c.cfg.contains(c.table)) << c.table;
    EXPECT_EQ(c.cfg.at(c.table), c.want) << c.table;
  }
  const auto dupSorted = std::count_if(ChainTablesCfg().begin(), ChainTablesCfg().end(),
                                       [](const auto& e) { return e.second.Flags == DupSort; });
  // The count uses equality, so an entry that combined DupSort with another flag would drop out of
  // it.
  EXPECT_EQ(dupSorted, 33);
}

TEST(Reinit, KeepsExistingEntriesAndMarksDeprecatedOnes) {
  TableSets s;
  // Mixed case and a shared prefix exercise the byte order: "A" and "B" (0x41, 0x42) go before "a"
  // (0x61), and "a" goes before the longer "aa".
  s.ChainTables = {"b", "B", "a", "A", "aa"};
  // "a" is listed and deprecated at once, while "Old" is known only as deprecated; the two take
  // different paths through reinit.
  s.DeprecatedTables = {"Old", "a"};
  s.ChainTablesCfg = {{"a", {.Flags = DupSort, .DupFromLen = 3, .DupToLen = 1}}};
  s.PoolTables = {"P"};
  s.PoolTablesCfg = {{"P", {.Flags = DupSort}}};
  reinit(s);
  EXPECT_EQ(s.ChainTables, (std::vector<std::string>{"A", "B", "a", "aa", "b"}));
  // The entry that was there before keeps its flags and lengths and only gains the deprecation
  // mark. Replacing it with a fresh item would lose 3 and 1.
  EXPECT_EQ(s.ChainTablesCfg.at("a"),
            (TableCfgItem{.Flags = DupSort, .IsDeprecated = true, .DupFromLen = 3, .DupToLen = 1}));
  // With no earlier entry, a default one is created and marked.
  EXPECT_EQ(s.ChainTablesCfg.at("Old"), TableCfgItem{.IsDeprecated = true});
  EXPECT_EQ(s.ChainTablesCfg.at("aa"), TableCfgItem{});
  // Five listed names plus "Old" make six; "a" appears in both lists but has a single entry.
  EXPECT_EQ(s.ChainTablesCfg.size(), 6u);
  EXPECT_EQ(s.PoolTablesCfg.at("P"), TableCfgItem{.Flags = DupSort});
  // A second run changes nothing.
  const TableSets once = s;
  // Running it again on its own output must be harmless: entries are found and kept, and the list
  // is already sorted.
  reinit(s);
  EXPECT_EQ(s.ChainTables, once.ChainTables);
  EXPECT_EQ(s.ChainTablesCfg, once.ChainTablesCfg);
}

TEST(Init, ErrorAndMetrics) {
  init();
  EXPECT_EQ(ErrKeyMustNotChange().message(), "key must not change");
  EXPECT_EQ(ErrKeyMustNotChange(), ErrKeyMustNotChange());
  std::vector<std::string> names;
  // Collects names in the order the set lists them. The expected order is not alphabetical, since
  // "tx_limit" comes before the db_commit_seconds series.
  for (const auto& m : metrics::DefaultSet().ListMetrics()) names.push_back(m->name);
  const std::vector<std::string> want = {
      "db_size", "tx_limit", "tx_spill", "tx_unspill", "tx_dirty",
      R"(db_commit_seconds{phase="preparation"})", R"(db_commit_seconds{phase="write"})",
      R"(db_commit_seconds{phase="sync"})", R"(db_commit_seconds{phase="ending"})",
      R"(db_commit_seconds{phase="total"})", R"(db_pgops{phase="newly"})",
      R"(db_pgops{phase="cow"})", R"(db_pgops{phase="clone"})", R"(db_pgops{phase="split"})",
      R"(db_pgops{phase="merge"})", R"(db_pgops{phase="spill"})", R"(db_pgops{phase="unspill"})",
      R"(db_pgops{phase="wops"})", "db_gc_leaf", "db_gc_overflow", "db_gc_pages"};
  // An exact match also means that nothing else may be registered in the default set of this test
  // binary.
  EXPECT_EQ(names, want);
  // Setting through the struct and reading back by name shows that both lead to the same gauge,
  // not to a second one with an equal name.
  Metrics().DbSize->Set(42);
  EXPECT_EQ(metrics::GetOrCreateGauge("db_size")->GetValue(), 42);
}

}  // namespace
}  // namespace ostrim::kv
