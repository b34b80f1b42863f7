/*
 * Adapts the client metrics to the handle interfaces. A handle holds one shared pointer and
 * forwards to it, so two handles around the same client metric update and read the same value.
 * Integers become doubles and durations become seconds on the way in, while GetValue reads through
 * a written record on the way out. The pointer given to a constructor must not be null, since the
 * calls go through it.
 */
#pragma once
// The handle implementations, each around one client metric.

#include <memory>

#include "metrics/client_counter.h"
#include "metrics/client_histogram.h"
#include "metrics/client_summary.h"
#include "metrics/kinds.h"

namespace ostrim::metrics {

class counter final : public Counter {
 public:
  explicit counter(std::shared_ptr<client::Counter> c) : c_(std::move(c)) {}
  void Add(double v) override { c_->Add(v); }
  // A double holds every integer exactly only up to 2^53, so a larger amount may be rounded:
  // 9007199254740993 is added as 9007199254740992.
  void AddInt(std::int64_t v) override { c_->Add(static_cast<double>(v)); }
  void AddUint64(std::uint64_t v) override { c_->Add(static_cast<double>(v)); }
  void Collect(const client::MetricSink& ch) const override { c_->Collect(ch); }
  std::shared_ptr<const client::Desc> Desc() const override { return c_->Desc(); }
  void Describe(const client::DescSink& ch) const override { c_->Describe(ch); }
  double GetValue() const override;
  std::uint64_t GetValueUint64() const override { return toUint64Clamped(GetValue()); }
  void Inc() override { c_->Inc(); }
  Error Write(client::MetricRecord& out) const override { return c_->Write(out); }

 private:
  std::shared_ptr<client::Counter> c_;
};

class gauge final : public Gauge {
 public:
  explicit gauge(std::shared_ptr<client::Gauge> g) : g_(std::move(g)) {}
  void Add(double v) override { g_->Add(v); }
  void Collect(const client::MetricSink& ch) const override { g_->Collect(ch); }
  void Dec() override { g_->Sub(1); }
  std::shared_ptr<const client::Desc> Desc() const override { return g_->Desc(); }
  void Describe(const client::DescSink& ch) const override { g_->Describe(ch); }
  double GetValue() const override;
  // A gauge at -3 reads as 0 here but as -3 from GetValue.
  std::uint64_t GetValueUint64() const override { return toUint64Clamped(GetValue()); }
  void Inc() override { g_->Add(1); }
  void Set(double v) override { g_->Set(v); }
  void SetInt(std::int64_t v) override { g_->Set(static_cast<double>(v)); }
  void SetToCurrentTime() override;
  void SetUint32(std::uint32_t v) override { g_->Set(static_cast<double>(v)); }
  void SetUint64(std::uint64_t v) override { g_->Set(static_cast<double>(v)); }
  void Sub(double v) override { g_->Sub(v); }
  Error Write(client::MetricRecord& out) const override { return g_->Write(out); }

 private:
  std::shared_ptr<client::Gauge> g_;
};

// The base is this namespace's handle interface; client::Summary is the metric that keeps the
// window and the quantile streams.
class summary final : public Summary {
 public:
  explicit summary(std::shared_ptr<client::Summary> s) : s_(std::move(s)) {}
  void Collect(const client::MetricSink& ch) const override { s_->Collect(ch); }
  std::shared_ptr<const client::Desc> Desc() const override { return s_->Desc(); }
  void Describe(const client::DescSink& ch) const override { s_->Describe(ch); }
  void Observe(double v) override { s_->Observe(v); }
  // TimePoint belongs to the steady clock, so changes to the wall clock do not distort the result.
  // A start later than now observes a negative number.
  void ObserveDuration(TimePoint start) override { s_->Observe(secondsSince(start)); }
  Error Write(client::MetricRecord& out) const override { return s_->Write(out); }

 private:
  std::shared_ptr<client::Summary> s_;
};

class histogram final : public Histogram {
 public:
  explicit histogram(std::shared_ptr<client::Histogram> h) : h_(std::move(h)) {}
  void Collect(const client::MetricSink& ch) const override { h_->Collect(ch); }
  std::shared_ptr<const client::Desc> Desc() const override { return h_->Desc(); }
  void Describe(const client::DescSink& ch) const override { h_->Describe(ch); }
  void Observe(double v) override { h_->Observe(v); }
  // The clock is read when this call runs: a start 250 ms back observes 0.25.
  void ObserveDuration(TimePoint start) override { h_->Observe(secondsSince(start)); }
  Error Write(client::MetricRecord& out) const override { return h_->Write(out); }

 private:
  std::shared_ptr<client::Histogram> h_;
};

}  // namespace ostrim::metrics
