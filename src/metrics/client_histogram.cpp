/*
 * Keeps a separate count per bucket and adds them up only when Write takes a snapshot, so Observe
 * updates just one count and the sum.
 */
#include "metrics/client_histogram.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrim::metrics::client {
namespace {

std::vector<double> withoutInf(std::span<const double> upperBounds) {
  std::vector<double> out(upperBounds.begin(), upperBounds.end());
  if (!out.empty() && std::isinf(out.back()) && out.back() > 0) out.pop_back();
  return out;
}

}  // namespace

std::span<const double> DefBuckets() {
  static constexpr std::array<double, 11> kBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                   0.5,   1,    2.5,   5,    10};
  return kBuckets;
}

// With bounds {1, 5, 10} there are five cells: 0 to 2 for the bounds, 3 for +Inf and 4 for the
// sum. cells_ is sized from upperBounds_, which must therefore stay declared first.
Histogram::Histogram(std::shared_ptr<const client::Desc> desc, std::span<const double> upperBounds)
    : Metric(std::move(desc)),
      upperBounds_(withoutInf(upperBounds)),
      cells_(upperBounds_.size() + 2) {}

void Histogram::Observe(double v) {
  std::size_t i = upperBounds_.size();
  // NaN compares false with every bound, so lower_bound would put it in bucket 0. With bounds {1,
  // 5, 10}, 5 lands in bucket 1 and 11 in bucket 3.
  if (!std::isnan(v)) {
    i = static_cast<std::size_t>(std::lower_bound(upperBounds_.begin(), upperBounds_.end(), v) -
                                 upperBounds_.begin());
  }
  cells_.add(i, 1);
  cells_.addFloat(upperBounds_.size() + 1, v);
}

Error Histogram::Write(MetricRecord& out) const {
  writeLabels(out);
  HistogramValue h;
  h.bucket.reserve(upperBounds_.size());
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < upperBounds_.size(); ++i) {
    // Separate counts of 2, 3 and 1 become 2, 5 and 6.
    cumulative += cells_.sum(i);
    h.bucket.push_back({cumulative, upperBounds_[i]});
  }
  // The count is the bucket total, so it never disagrees with the buckets under concurrent
  // observations.
  h.sampleCount = cumulative + cells_.sum(upperBounds_.size());
  h.sampleSum = cells_.sumFloat(upperBounds_.size() + 1);
  out.histogram = std::move(h);
  return {};
}

}  // namespace ostrim::metrics::client
