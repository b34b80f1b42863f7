#pragma once
// The process's metrics: the default registry, the package defaults, and the operations that
// start-up code uses to create metrics, where a bad or duplicate name ends the process.

#include <chrono>
#include <memory>
#include <string_view>

#include "metrics/client_summary.h"
#include "metrics/kinds.h"
#include "metrics/set.h"

namespace ostrim::metrics {

// Maximum age of a summary's observations.
inline constexpr std::chrono::nanoseconds kDefaultSummaryWindow = std::chrono::minutes(5);

// {0.5: 0.05, 0.9: 0.01, 0.97: 0.003, 0.99: 0.001}.
const client::Objectives& DefaultObjectives();

// The registry the operations below use.
Set& DefaultSet();

// Compiles the identifier pattern, makes the default registry and sets the default objectives.
// Runs before any other package registers a metric; later calls do nothing.
void init();

std::shared_ptr<Counter> NewCounter(std::string_view name);
std::shared_ptr<Counter> GetOrCreateCounter(std::string_view name);
std::shared_ptr<Gauge> GetOrCreateGauge(std::string_view name);
std::shared_ptr<Summary> NewSummary(std::string_view name);
std::shared_ptr<Summary> GetOrCreateSummary(std::string_view name);
std::shared_ptr<Histogram> GetOrCreateHistogram(std::string_view name);

}  // namespace ostrim::metrics
