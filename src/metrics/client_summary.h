#pragma once
// Client summaries: a running count and sum of observations, and quantiles over a sliding window
// of recent observations.
//
// The window is cut into age buckets of maxAge/ageBuckets each. One quantile stream starts
// afresh at each bucket boundary and holds everything observed since, and every observation
// goes into all streams; quantiles are read from the oldest, which covers between
// maxAge*(1 - 1/ageBuckets) and maxAge of the most recent observations. Observations wait in
// a small buffer and reach the streams in sorted batches.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "metrics/client_metric.h"
#include "metrics/quantile_stream.h"

namespace ostrim::metrics::client {

// Quantile to the absolute error allowed for it.
using Objectives = std::map<double, double>;

struct SummaryOpts {
  Objectives objectives;
  std::chrono::nanoseconds maxAge = std::chrono::minutes(10);
  std::uint32_t ageBuckets = 5;
  std::uint32_t bufCap = 500;
  // The time source of the window; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// What every error of validateSummaryOpts wraps ("invalid summary options").
const Error& ErrInvalidSummaryOpts();

// Nil when every objective has a quantile in [0, 1] and an error above 0 and at most 1, and the
// maximum age is positive.
Error validateSummaryOpts(const SummaryOpts& opts);

class Summary final : public Metric {
 public:
  // opts must be valid (validateSummaryOpts).
  Summary(std::shared_ptr<const client::Desc> desc, SummaryOpts opts);

  // NaN counts and enters the sum but is left out of the quantiles, which it cannot be ranked in.
  void Observe(double v);

  static constexpr Kind kKind = Kind::Summary;
  Kind kind() const override { return kKind; }
  Error Write(MetricRecord& out) const override;
  static std::string_view goTypeName() { return "*prometheus.summary"; }

 private:
  std::int64_t bucketOf(std::chrono::steady_clock::time_point t) const;
  // With mu_ held: moves values (all observed in age bucket `bucket`) into the streams.
  void flushLocked(std::vector<double>& values, std::int64_t bucket) const;
  void rotateLocked(std::int64_t bucket) const;

  const Objectives objectives_;
  const std::uint32_t bufCap_;
  const std::chrono::nanoseconds bucketAge_;
  const std::function<std::chrono::steady_clock::time_point()> now_;
  const std::chrono::steady_clock::time_point start_;

  // Lock order: bufMu_, then mu_.
  mutable std::mutex bufMu_;
  mutable std::vector<double> hot_;
  mutable std::int64_t hotBucket_ = 0;

  mutable std::mutex mu_;
  mutable std::vector<double> cold_;
  mutable std::vector<TargetedQuantileStream> streams_;
  mutable std::int64_t streamBucket_ = 0;  // age bucket of the newest stream
  mutable std::uint64_t count_ = 0;
  mutable double sum_ = 0;
};

}  // namespace ostrim::metrics::client
