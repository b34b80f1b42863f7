#pragma once
// The metrics of block execution.

#include <memory>

#include "metrics/kinds.h"

namespace ostrim::core {

// "chain_execution_seconds": the time spent executing blocks. Registered by initMetrics.
const std::shared_ptr<metrics::Summary>& BlockExecutionTimer();

// Registers the metrics once; after metrics::init.
void initMetrics();

}  // namespace ostrim::core
