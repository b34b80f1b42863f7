#pragma once
// Counters of the sharded state cache.

#include <memory>

#include "metrics/kinds.h"

namespace ostrim::shards {

// cache_total{target="acc_read"}: account reads.
const std::shared_ptr<metrics::Counter>& AccRead();
// cache_total{target="st_read"}: storage reads.
const std::shared_ptr<metrics::Counter>& StRead();
// cache_total{target="write"}: writes.
const std::shared_ptr<metrics::Counter>& Write();

// Creates the three counters in that order, after ostrim::metrics::init(). Idempotent.
void init();

}  // namespace ostrim::shards
