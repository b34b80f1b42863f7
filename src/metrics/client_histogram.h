#pragma once
// Client histograms: observation counts per bucket of fixed upper bounds, plus the running sum.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "metrics/client_metric.h"
#include "metrics/striped_cells.h"

namespace ostrim::metrics::client {

// 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5 and 10 (seconds, for latencies).
std::span<const double> DefBuckets();

class Histogram final : public Metric {
 public:
  // upperBounds must be strictly increasing; a trailing +Inf bound is implied and dropped.
  Histogram(std::shared_ptr<const client::Desc> desc, std::span<const double> upperBounds);

  // Counts v in the first bucket whose upper bound is at least v; NaN only in the +Inf bucket.
  void Observe(double v);

  static constexpr Kind kKind = Kind::Histogram;
  Kind kind() const override { return kKind; }
  Error Write(MetricRecord& out) const override;
  static std::string_view goTypeName() { return "*prometheus.histogram"; }

 private:
  std::vector<double> upperBounds_;
  // A count per bound, the +Inf count, then the sum.
  StripedCells cells_;
};

}  // namespace ostrim::metrics::client
