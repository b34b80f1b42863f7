/*
 * Supplies the transaction pool's default settings as one shared, read-only value.
 */
#include "txpool/txpoolcfg/txpoolcfg.h"

namespace ostrim::txpool::txpoolcfg {

using namespace std::chrono_literals;

// Built on the first call, which is thread-safe for a local static. Callers share the object, so
// one that needs other values changes a copy.
const Config& DefaultConfig() {
  static const Config cfg{
      .DBDir = {},
      .TracedSenders = {},
      .PendingSubPoolLimit = 10'000,
      .BaseFeeSubPoolLimit = 10'000,
      .QueuedSubPoolLimit = 10'000,
      .MinFeeCap = 1,
      .AccountSlots = 16,
      .BlobSlots = 48,
      .TotalBlobPoolLimit = 480,
      .PriceBump = 10,
      .BlobPriceBump = 100,
      .SyncToNewPeersEvery = 5s,
      .ProcessRemoteTxsEvery = 100ms,
      .CommitEvery = 15s,
      .LogEvery = 30s,
      .MdbxPageSize = {},
      .MdbxDBSizeLimit = {},
      .MdbxGrowthStep = {},
      .NoGossip = false,
  };
  return cfg;
}

}  // namespace ostrim::txpool::txpoolcfg
