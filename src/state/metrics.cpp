/*
 * Builds one shared set of domain metric handles and hands it out by const reference. The first
 * call to Metrics() registers them, in startup() or wherever it happens to come from; later calls
 * return the same object. The set lives in a function-local static, so concurrent first calls
 * still build it once.
 */
#include "state/metrics.h"

#include "metrics/metrics.h"

namespace ostrim::state {

const DomainMetrics& Metrics() {
  // Members are initialised in declaration order, which is the registration order.
  static const DomainMetrics m = [] {
    // Makes the registry ready even when the first use comes before startup(). After startup()
    // this is a repeat call, so metrics::init() has to tolerate one.
    metrics::init();
    using metrics::GetOrCreateCounter;
    using metrics::GetOrCreateGauge;
    using metrics::GetOrCreateHistogram;
    using metrics::GetOrCreateSummary;
    // C++ requires these initialisers to follow the field order of DomainMetrics, so a new metric
    // takes the same place in both.
    return DomainMetrics{
        .TxProcessed = GetOrCreateGauge("domain_tx_processed"),
        .BlockCurrent = GetOrCreateGauge("domain_block_current"),
        .RunningMerges = GetOrCreateGauge("domain_running_merges"),
        .RunningCollations = GetOrCreateGauge("domain_running_collations"),
        .CollateTook = GetOrCreateHistogram("domain_collate_took"),
        .PruneTook = GetOrCreateHistogram("domain_prune_took"),
        .PruneHistTook = GetOrCreateHistogram("domain_prune_hist_took"),
        .PruningProgress = GetOrCreateGauge("domain_pruning_progress"),
        .CollationSize = GetOrCreateGauge("domain_collation_size"),
        .CollationHistSize = GetOrCreateGauge("domain_collation_hist_size"),
        .PruneSize = GetOrCreateCounter("domain_prune_size"),
        .BuildFilesTook = GetOrCreateSummary("domain_build_files_took"),
        .StepCurrent = GetOrCreateGauge("domain_step_current"),
        .StepTook = GetOrCreateHistogram("domain_step_took"),
        .CommitmentKeys = GetOrCreateCounter("domain_commitment_keys"),
        .RunningCommitment = GetOrCreateGauge("domain_running_commitment"),
        .CommitmentTook = GetOrCreateSummary("domain_commitment_took"),
        .CommitmentWriteTook = GetOrCreateHistogram("domain_commitment_write_took"),
        .CommitmentUpdates = GetOrCreateCounter("domain_commitment_updates"),
        .CommitmentUpdatesApplied = GetOrCreateCounter("domain_commitment_updates_applied"),
    };
  }();
  return m;
}

}  // namespace ostrim::state
