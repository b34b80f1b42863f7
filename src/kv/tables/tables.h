#pragma once
// The tables of the node's key-value databases and how the store opens each one: a list of table
// names per database and a configuration per database, keyed by table name.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace ostrim::kv {

// Table flags as the store defines them.
using TableFlags = std::uint32_t;
inline constexpr TableFlags Default = 0x00;
// A key may hold several values, kept sorted by the store.
inline constexpr TableFlags DupSort = 0x04;

// The store's handle of an open table.
using DBI = std::uint32_t;

struct TableCfgItem {
  TableFlags Flags = Default;
  // Long keys of this table are stored in duplicate-sorted form: a key of DupFromLen bytes keeps
  // its first DupToLen bytes as the key and carries the rest in the value.
  bool AutoDupSortKeysConversion = false;
  bool IsDeprecated = false;
  // Filled by the store when it opens the table.
  kv::DBI DBI = 0;
  int DupFromLen = 0;
  int DupToLen = 0;

  friend bool operator==(const TableCfgItem&, const TableCfgItem&) = default;
};

using TableCfg = std::unordered_map<std::string, TableCfgItem>;

// Every database's table names and configurations.
struct TableSets {
  std::vector<std::string> ChainTables;
  std::vector<std::string> DeprecatedTables;  // configured in ChainTablesCfg
  std::vector<std::string> PoolTables;
  std::vector<std::string> EmptyTables;
  std::vector<std::string> TorrentTables;
  std::vector<std::string> StateRDTables;

  TableCfg ChainTablesCfg;
  TableCfg PoolTablesCfg;
  TableCfg EmptyTablesCfg;
  TableCfg TorrentTablesCfg;
  TableCfg StateRDTablesCfg;
};

// The built-in lists and the configurations that need more than all-zero entries, before
// reinit completes them.
TableSets builtinTableSets();

// Sorts ChainTables stably in ascending byte order, gives every listed table without a
// configuration an all-zero entry, and marks the deprecated tables (keeping their other fields).
void reinit(TableSets& sets);

// Stable ascending byte order: upper-case letters before lower-case ones.
void sortBuckets(std::vector<std::string>& tables);

// The process's table sets, completed by reinit. The lists are read-only after start; the store
// writes the DBI of an entry when it opens that table, from the thread that opens databases.
const TableSets& Tables();
const std::vector<std::string>& ChainTables();
const std::vector<std::string>& DeprecatedTables();
const std::vector<std::string>& PoolTables();
const std::vector<std::string>& EmptyTables();
const std::vector<std::string>& TorrentTables();
const std::vector<std::string>& StateRDTables();
TableCfg& ChainTablesCfg();
TableCfg& PoolTablesCfg();
TableCfg& EmptyTablesCfg();
TableCfg& TorrentTablesCfg();
TableCfg& StateRDTablesCfg();

// "key must not change": a put that would change the key a cursor stands on.
const Error& ErrKeyMustNotChange();

// Creates the error value, the store's metric handles (after ostrim::metrics::init()), and the
// table sets, then runs reinit. Idempotent; the accessors above call it themselves.
void init();

}  // namespace ostrim::kv
