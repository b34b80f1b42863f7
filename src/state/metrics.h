#pragma once
// Metrics of the state domains: collation, merging, pruning and commitment.

#include <memory>

#include "metrics/kinds.h"

namespace ostrim::state {

struct DomainMetrics {
  std::shared_ptr<metrics::Gauge> TxProcessed;                // domain_tx_processed
  std::shared_ptr<metrics::Gauge> BlockCurrent;               // domain_block_current
  std::shared_ptr<metrics::Gauge> RunningMerges;              // domain_running_merges
  std::shared_ptr<metrics::Gauge> RunningCollations;          // domain_running_collations
  std::shared_ptr<metrics::Histogram> CollateTook;            // domain_collate_took
  std::shared_ptr<metrics::Histogram> PruneTook;              // domain_prune_took
  std::shared_ptr<metrics::Histogram> PruneHistTook;          // domain_prune_hist_took
  std::shared_ptr<metrics::Gauge> PruningProgress;            // domain_pruning_progress
  std::shared_ptr<metrics::Gauge> CollationSize;              // domain_collation_size
  std::shared_ptr<metrics::Gauge> CollationHistSize;          // domain_collation_hist_size
  std::shared_ptr<metrics::Counter> PruneSize;                // domain_prune_size
  std::shared_ptr<metrics::Summary> BuildFilesTook;           // domain_build_files_took
  std::shared_ptr<metrics::Gauge> StepCurrent;                // domain_step_current
  std::shared_ptr<metrics::Histogram> StepTook;               // domain_step_took
  std::shared_ptr<metrics::Counter> CommitmentKeys;           // domain_commitment_keys
  std::shared_ptr<metrics::Gauge> RunningCommitment;          // domain_running_commitment
  std::shared_ptr<metrics::Summary> CommitmentTook;           // domain_commitment_took
  std::shared_ptr<metrics::Histogram> CommitmentWriteTook;    // domain_commitment_write_took
  std::shared_ptr<metrics::Counter> CommitmentUpdates;        // domain_commitment_updates
  std::shared_ptr<metrics::Counter> CommitmentUpdatesApplied; // domain_commitment_updates_applied
};

// Created in the default registry on first use, in the order above.
const DomainMetrics& Metrics();

}  // namespace ostrim::state
