#pragma once
// The store's metric handles; the store layer updates them.

#include <memory>

#include "metrics/kinds.h"

namespace ostrim::kv {

struct StoreMetrics {
  std::shared_ptr<metrics::Gauge> DbSize;     // db_size
  std::shared_ptr<metrics::Gauge> TxLimit;    // tx_limit
  std::shared_ptr<metrics::Gauge> TxSpill;    // tx_spill
  std::shared_ptr<metrics::Gauge> TxUnspill;  // tx_unspill
  std::shared_ptr<metrics::Gauge> TxDirty;    // tx_dirty

  // db_commit_seconds{phase="..."}
  std::shared_ptr<metrics::Summary> DbCommitPreparation;
  std::shared_ptr<metrics::Summary> DbCommitWrite;
  std::shared_ptr<metrics::Summary> DbCommitSync;
  std::shared_ptr<metrics::Summary> DbCommitEnding;
  std::shared_ptr<metrics::Summary> DbCommitTotal;

  // db_pgops{phase="..."}
  std::shared_ptr<metrics::Gauge> DbPgopsNewly;
  std::shared_ptr<metrics::Gauge> DbPgopsCow;
  std::shared_ptr<metrics::Gauge> DbPgopsClone;
  std::shared_ptr<metrics::Gauge> DbPgopsSplit;
  std::shared_ptr<metrics::Gauge> DbPgopsMerge;
  std::shared_ptr<metrics::Gauge> DbPgopsSpill;
  std::shared_ptr<metrics::Gauge> DbPgopsUnspill;
  std::shared_ptr<metrics::Gauge> DbPgopsWops;

  std::shared_ptr<metrics::Gauge> GcLeafMetric;      // db_gc_leaf
  std::shared_ptr<metrics::Gauge> GcOverflowMetric;  // db_gc_overflow
  std::shared_ptr<metrics::Gauge> GcPagesMetric;     // db_gc_pages
};

// The handles, created in the default registry on first use (by kv::init() at start-up).
const StoreMetrics& Metrics();

// Creates the handles; idempotent.
void initMetrics();

}  // namespace ostrim::kv
