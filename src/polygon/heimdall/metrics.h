#pragma once
// Request metrics of the checkpoint service's client: per request type, a gauge of valid and one
// of invalid answers, and a summary of request durations.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "metrics/kinds.h"

namespace ostrim::polygon::heimdall {

// The request types: "state-sync", "span", "checkpoint" and "checkpoint-count".
using requestType = std::string;

struct meter {
  // Keyed by whether the answer was valid.
  std::unordered_map<bool, std::shared_ptr<metrics::Gauge>> request;
  std::shared_ptr<metrics::Summary> timer;
};

// The meters of the four request types, created (or found) in the default metric set.
const std::unordered_map<requestType, meter>& requestMeters();

// The meter of a request type, or nullptr for a type that has none.
const meter* meterOf(std::string_view type);

// Creates the meters and the errors; runs after the metric registry's start-up. Later calls do
// nothing.
void init();

}  // namespace ostrim::polygon::heimdall
