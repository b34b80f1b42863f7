#pragma once
// A registry of named metrics. A metric is kept under its whole name text (labels and spacing
// included), so asking again for the same text gives the same metric; nothing is ever removed.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "metrics/client_counter.h"
#include "metrics/client_histogram.h"
#include "metrics/client_summary.h"

namespace ostrim::metrics {

// Help texts; several are joined with single spaces.
using HelpTexts = std::initializer_list<std::string_view>;

struct namedMetric {
  std::string name;
  std::shared_ptr<client::Metric> metric;
  bool isAux = false;
};

class Set {
 public:
  // Builds and registers a counter; a name text already present ends the process.
  Result<std::shared_ptr<client::Counter>> NewCounter(std::string_view name, HelpTexts help = {});
  // Builds and registers a summary; a name text already present ends the process.
  Result<std::shared_ptr<client::Summary>> NewSummaryExt(std::string_view name,
                                                         std::chrono::nanoseconds window,
                                                         const client::Objectives& objectives,
                                                         HelpTexts help = {});

  // The metric registered under the name text, built and registered first when absent. When
  // present, the help texts, window and objectives of the request are ignored.
  Result<std::shared_ptr<client::Counter>> GetOrCreateCounter(std::string_view name,
                                                              HelpTexts help = {});
  Result<std::shared_ptr<client::Gauge>> GetOrCreateGauge(std::string_view name,
                                                          HelpTexts help = {});
  Result<std::shared_ptr<client::Summary>> GetOrCreateSummaryExt(
      std::string_view name, std::chrono::nanoseconds window, const client::Objectives& objectives,
      HelpTexts help = {});
  Result<std::shared_ptr<client::Histogram>> GetOrCreateHistogram(std::string_view name,
                                                                  HelpTexts help = {});

  // The registered metrics in the order they were registered.
  std::vector<std::shared_ptr<const namedMetric>> ListMetrics() const;

 private:
  void registerMetric(std::string_view name, std::shared_ptr<client::Metric> metric);
  void mustRegisterLocked(std::string_view name, std::shared_ptr<client::Metric> metric);
  template <class T, class Build>
  Result<std::shared_ptr<T>> getOrCreate(std::string_view name, std::string_view kindFormat,
                                         Build build);

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<namedMetric>> a_;
  std::unordered_map<std::string, std::shared_ptr<namedMetric>> m_;
};

// Builders: parse the name text and make the client metric, without registering it. A name
// error is returned unchanged.
Result<std::shared_ptr<client::Counter>> newCounter(std::string_view name, HelpTexts help = {});
Result<std::shared_ptr<client::Gauge>> newGauge(std::string_view name, HelpTexts help = {});
Result<std::shared_ptr<client::Histogram>> newHistogram(std::string_view name, HelpTexts help = {});
Result<std::shared_ptr<client::Summary>> newSummary(std::string_view name,
                                                    std::chrono::nanoseconds window,
                                                    const client::Objectives& objectives,
                                                    HelpTexts help = {});

}  // namespace ostrim::metrics
