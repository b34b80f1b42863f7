#pragma once
// Client counters and gauges: lock-free values that any thread may update.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "metrics/client_metric.h"
#include "metrics/striped_cells.h"

namespace ostrim::metrics::client {

class Counter final : public Metric {
 public:
  explicit Counter(std::shared_ptr<const client::Desc> desc) : Metric(std::move(desc)) {}

  // Adds v. A counter never decreases: a negative or NaN amount is refused and changes nothing.
  void Add(double v);
  void Inc() { cells_.add(kInt, 1); }
  double value() const;

  static constexpr Kind kKind = Kind::Counter;
  Kind kind() const override { return kKind; }
  Error Write(MetricRecord& out) const override;
  static std::string_view goTypeName() { return "*prometheus.counter"; }

 private:
  // Whole amounts go to an integer cell, updated with one atomic add rather than a
  // compare-and-swap loop on a float.
  static constexpr std::size_t kInt = 0;
  static constexpr std::size_t kFloat = 1;
  StripedCells cells_{2};
};

class Gauge final : public Metric {
 public:
  using Metric::Metric;

  void Set(double v) { val_.store(v, std::memory_order_relaxed); }
  // A compare-and-swap loop rather than atomic<double>::fetch_add, which not every standard
  // library has.
  void Add(double v) {
    double cur = val_.load(std::memory_order_relaxed);
    while (!val_.compare_exchange_weak(cur, cur + v, std::memory_order_relaxed)) {
    }
  }
  void Sub(double v) { Add(-v); }
  double value() const { return val_.load(std::memory_order_relaxed); }

  static constexpr Kind kKind = Kind::Gauge;
  Kind kind() const override { return kKind; }
  Error Write(MetricRecord& out) const override;
  static std::string_view goTypeName() { return "*prometheus.gauge"; }

 private:
  std::atomic<double> val_{0};
};

}  // namespace ostrim::metrics::client
