/*
 * Builds the process's table sets once and serves them through accessors. These all go through
 * state, whose first call creates the error value and the metrics, takes the built-in sets and
 * completes them with reinit before any caller sees them.
 */
#include "kv/tables/tables.h"

#include <algorithm>

#include "kv/tables/metrics.h"

namespace ostrim::kv {
namespace {

// try_emplace leaves an existing entry alone, so flags set in the built-in configuration survive.
void addMissing(const std::vector<std::string>& tables, TableCfg& cfg) {
  for (const std::string& name : tables) cfg.try_emplace(name);
}

TableSets& state() {
  // This initialiser must not call init or the accessors: re-entering a static that is still being
  // built is undefined behaviour. reinit touches only its argument, so it can run here.
  static TableSets sets = [] {
    (void)ErrKeyMustNotChange();
    initMetrics();
    TableSets s = builtinTableSets();
    reinit(s);
    return s;
  }();
  return sets;
}

}  // namespace

void sortBuckets(std::vector<std::string>& tables) {
  // std::string compares bytes as unsigned chars, which is the byte order wanted here.
  std::stable_sort(tables.begin(), tables.end());
}

void reinit(TableSets& s) {
  sortBuckets(s.ChainTables);
  addMissing(s.ChainTables, s.ChainTablesCfg);
  // operator[] adds the entry when it is absent, as for Clique, and otherwise only this flag
  // changes.
  for (const std::string& name : s.DeprecatedTables) s.ChainTablesCfg[name].IsDeprecated = true;
  addMissing(s.PoolTables, s.PoolTablesCfg);
  addMissing(s.EmptyTables, s.EmptyTablesCfg);
  addMissing(s.TorrentTables, s.TorrentTablesCfg);
  addMissing(s.StateRDTables, s.StateRDTablesCfg);
}

const Error& ErrKeyMustNotChange() {
  static const Error err = NewError("key must not change");
  return err;
}

void init() { state(); }

const TableSets& Tables() { return state(); }
const std::vector<std::string>& ChainTables() { return state().ChainTables; }
const std::vector<std::string>& DeprecatedTables() { return state().DeprecatedTables; }
const std::vector<std::string>& PoolTables() { return state().PoolTables; }
const std::vector<std::string>& EmptyTables() { return state().EmptyTables; }
const std::vector<std::string>& TorrentTables() { return state().TorrentTables; }
const std::vector<std::string>& StateRDTables() { return state().StateRDTables; }
// The static's guard covers construction only; later writes through these references are not
// locked here.
TableCfg& ChainTablesCfg() { return state().ChainTablesCfg; }
TableCfg& PoolTablesCfg() { return state().PoolTablesCfg; }
TableCfg& EmptyTablesCfg() { return state().EmptyTablesCfg; }
TableCfg& TorrentTablesCfg() { return state().TorrentTablesCfg; }
TableCfg& StateRDTablesCfg() { return state().StateRDTablesCfg; }

}  // namespace ostrim::kv
