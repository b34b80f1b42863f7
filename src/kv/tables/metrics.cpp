/*
 * Creates the store's gauges and summaries once and keeps them in one static struct of shared
 * handles. The first call to Metrics creates them all, and later calls return the same struct.
 * Start-up makes that first call through initMetrics, before the table sets are built.
 */
#include "kv/tables/metrics.h"

#include "metrics/metrics.h"

namespace ostrim::kv {

const StoreMetrics& Metrics() {
  // Members are initialised in declaration order, which is the registration order.
  static const StoreMetrics m = [] {
    // The handles below are requested only after this, whichever caller reaches Metrics first.
    metrics::init();
    using metrics::GetOrCreateGauge;
    using metrics::GetOrCreateSummary;
    // The label is part of the name passed, so the five commit phases are separate summaries under
    // db_commit_seconds. A new member must take the same place here as in StoreMetrics, since
    // designated initialisers have to follow declaration order.
    return StoreMetrics{
        .DbSize = GetOrCreateGauge("db_size"),
        .TxLimit = GetOrCreateGauge("tx_limit"),
        .TxSpill = GetOrCreateGauge("tx_spill"),
        .TxUnspill = GetOrCreateGauge("tx_unspill"),
        .TxDirty = GetOrCreateGauge("tx_dirty"),
        .DbCommitPreparation = GetOrCreateSummary(R"(db_commit_seconds{phase="preparation"})"),
        .DbCommitWrite = GetOrCreateSummary(R"(db_commit_seconds{phase="write"})"),
        .DbCommitSync = GetOrCreateSummary(R"(db_commit_seconds{phase="sync"})"),
        .DbCommitEnding = GetOrCreateSummary(R"(db_commit_seconds{phase="ending"})"),
        .DbCommitTotal = GetOrCreateSummary(R"(db_commit_seconds{phase="total"})"),
        .DbPgopsNewly = GetOrCreateGauge(R"(db_pgops{phase="newly"})"),
        .DbPgopsCow = GetOrCreateGauge(R"(db_pgops{phase="cow"})"),
        .DbPgopsClone = GetOrCreateGauge(R"(db_pgops{phase="clone"})"),
        .DbPgopsSplit = GetOrCreateGauge(R"(db_pgops{phase="split"})"),
        .DbPgopsMerge = GetOrCreateGauge(R"(db_pgops{phase="merge"})"),
        .DbPgopsSpill = GetOrCreateGauge(R"(db_pgops{phase="spill"})"),
        .DbPgopsUnspill = GetOrCreateGauge(R"(db_pgops{phase="unspill"})"),
        .DbPgopsWops = GetOrCreateGauge(R"(db_pgops{phase="wops"})"),
        .GcLeafMetric = GetOrCreateGauge("db_gc_leaf"),
        .GcOverflowMetric = GetOrCreateGauge("db_gc_overflow"),
        .GcPagesMetric = GetOrCreateGauge("db_gc_pages"),
    };
  }();
  return m;
}

void initMetrics() { (void)Metrics(); }

}  // namespace ostrim::kv
