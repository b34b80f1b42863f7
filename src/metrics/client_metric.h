#pragma once
// The metrics client underneath the registry: descriptors, the snapshot record a metric writes
// itself into (the Prometheus data model), and the base every client metric derives from.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "metrics/name.h"

namespace ostrim::metrics::client {

struct LabelPair {
  std::string name;
  std::string value;
  friend bool operator==(const LabelPair&, const LabelPair&) = default;
};

// What identifies a metric to whoever exposes it: its name, help text and constant labels.
class Desc {
 public:
  Desc(std::string fqName, std::string help, const Labels& constLabels);

  const std::string& fqName() const { return fqName_; }
  const std::string& help() const { return help_; }
  // Sorted by label name.
  const std::vector<LabelPair>& constLabels() const { return constLabels_; }

  std::string String() const;

 private:
  std::string fqName_;
  std::string help_;
  std::vector<LabelPair> constLabels_;
};

struct Quantile {
  double quantile = 0;
  double value = 0;
};

struct Bucket {
  std::uint64_t cumulativeCount = 0;
  double upperBound = 0;
};

struct CounterValue {
  double value = 0;
};

struct GaugeValue {
  double value = 0;
};

struct SummaryValue {
  std::uint64_t sampleCount = 0;
  double sampleSum = 0;
  std::vector<Quantile> quantile;  // ascending by quantile
};

struct HistogramValue {
  std::uint64_t sampleCount = 0;
  double sampleSum = 0;
  std::vector<Bucket> bucket;  // ascending by upper bound; the +Inf bucket is the sample count
};

// One metric's state at one moment; exactly one of the kind fields is set by Write.
struct MetricRecord {
  std::vector<LabelPair> label;
  std::optional<CounterValue> counter;
  std::optional<GaugeValue> gauge;
  std::optional<SummaryValue> summary;
  std::optional<HistogramValue> histogram;
};

class Metric;
using DescSink = std::function<void(const std::shared_ptr<const Desc>&)>;
using MetricSink = std::function<void(const Metric&)>;

enum class Kind { Counter, Gauge, Summary, Histogram };

class Metric {
 public:
  explicit Metric(std::shared_ptr<const client::Desc> desc) : desc_(std::move(desc)) {}
  virtual ~Metric() = default;
  Metric(const Metric&) = delete;
  Metric& operator=(const Metric&) = delete;

  virtual Kind kind() const = 0;
  // Fills the record with the current value and the constant labels.
  virtual Error Write(MetricRecord& out) const = 0;

  const std::shared_ptr<const client::Desc>& Desc() const { return desc_; }
  void Describe(const DescSink& ch) const { ch(desc_); }
  void Collect(const MetricSink& ch) const { ch(*this); }

  std::string String() const { return desc_->String(); }

 protected:
  void writeLabels(MetricRecord& out) const { out.label = desc_->constLabels(); }

 private:
  std::shared_ptr<const client::Desc> desc_;
};

}  // namespace ostrim::metrics::client
