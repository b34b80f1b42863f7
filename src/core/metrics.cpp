/*
 * Keeps the summary pointer in a function-local static that stays null until initMetrics sets it,
 * so initialise before using the timer.
 */
#include "core/metrics.h"

#include <mutex>

#include "metrics/metrics.h"

namespace ostrim::core {

namespace {

std::shared_ptr<metrics::Summary>& timer() {
  static std::shared_ptr<metrics::Summary> t;
  return t;
}

}  // namespace

const std::shared_ptr<metrics::Summary>& BlockExecutionTimer() { return timer(); }

void initMetrics() {
  static std::once_flag once;
  std::call_once(once, [] { timer() = metrics::NewSummary("chain_execution_seconds"); });
}

}  // namespace ostrim::core
