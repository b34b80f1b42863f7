#pragma once
// The metric handles the registry hands out: counters, gauges, summaries and histograms.
// Handles hold no state of their own; any thread may update and read them at once.

#include <chrono>
#include <cstdint>
#include <memory>

#include "base/error.h"
#include "metrics/client_metric.h"

namespace ostrim::metrics {

using TimePoint = std::chrono::steady_clock::time_point;

class Counter {
 public:
  virtual ~Counter() = default;
  // A negative or NaN amount is refused: a counter never decreases.
  virtual void Add(double v) = 0;
  virtual void AddInt(std::int64_t v) = 0;
  virtual void AddUint64(std::uint64_t v) = 0;
  virtual void Collect(const client::MetricSink& ch) const = 0;
  virtual std::shared_ptr<const client::Desc> Desc() const = 0;
  virtual void Describe(const client::DescSink& ch) const = 0;
  virtual double GetValue() const = 0;
  // GetValue without its fraction, clamped: 0 for a negative value or NaN, the largest
  // uint64 for a value of 2^64 or more.
  virtual std::uint64_t GetValueUint64() const = 0;
  virtual void Inc() = 0;
  virtual Error Write(client::MetricRecord& out) const = 0;
};

class Gauge {
 public:
  virtual ~Gauge() = default;
  virtual void Add(double v) = 0;
  virtual void Collect(const client::MetricSink& ch) const = 0;
  virtual void Dec() = 0;
  virtual std::shared_ptr<const client::Desc> Desc() const = 0;
  virtual void Describe(const client::DescSink& ch) const = 0;
  virtual double GetValue() const = 0;
  // As Counter::GetValueUint64.
  virtual std::uint64_t GetValueUint64() const = 0;
  virtual void Inc() = 0;
  virtual void Set(double v) = 0;
  virtual void SetInt(std::int64_t v) = 0;
  // Seconds since the Unix epoch, with the fraction.
  virtual void SetToCurrentTime() = 0;
  virtual void SetUint32(std::uint32_t v) = 0;
  virtual void SetUint64(std::uint64_t v) = 0;
  virtual void Sub(double v) = 0;
  virtual Error Write(client::MetricRecord& out) const = 0;
};

class Summary {
 public:
  virtual ~Summary() = default;
  virtual void Collect(const client::MetricSink& ch) const = 0;
  virtual std::shared_ptr<const client::Desc> Desc() const = 0;
  virtual void Describe(const client::DescSink& ch) const = 0;
  virtual void Observe(double v) = 0;
  // Observes the seconds elapsed since start.
  virtual void ObserveDuration(TimePoint start) = 0;
  virtual Error Write(client::MetricRecord& out) const = 0;
};

class Histogram {
 public:
  virtual ~Histogram() = default;
  virtual void Collect(const client::MetricSink& ch) const = 0;
  virtual std::shared_ptr<const client::Desc> Desc() const = 0;
  virtual void Describe(const client::DescSink& ch) const = 0;
  virtual void Observe(double v) = 0;
  virtual void ObserveDuration(TimePoint start) = 0;
  virtual Error Write(client::MetricRecord& out) const = 0;
};

// Seconds from t to now: whole seconds plus the remaining nanoseconds / 1e9.
double secondsSince(TimePoint t);

// d as Go's Duration.Seconds gives it: whole seconds plus the remaining nanoseconds / 1e9.
double durationSeconds(std::chrono::nanoseconds d);

// v without its fraction as an unsigned integer, clamped to the type's range (NaN gives 0).
std::uint64_t toUint64Clamped(double v);

}  // namespace ostrim::metrics
