/*
 * Reads a handle's value by having the client metric write itself into a fresh record, and
 * converts times and doubles to the units and types the handles exchange.
 */
#include "metrics/handles.h"

#include <cmath>

#include "base/fatal.h"
#include "base/format.h"

namespace ostrim::metrics {
namespace {

client::MetricRecord writeOrDie(const client::Metric& m) {
  client::MetricRecord record;
  if (Error err = m.Write(record)) {
    fatal(Errorf("calling GetValue with invalid metric: %w", err).message());
  }
  return record;
}

}  // namespace

double counter::GetValue() const {
  const client::MetricRecord r = writeOrDie(*c_);
  return r.counter ? r.counter->value : 0;
}

double gauge::GetValue() const {
  const client::MetricRecord r = writeOrDie(*g_);
  return r.gauge ? r.gauge->value : 0;
}

void gauge::SetToCurrentTime() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  g_->Set(static_cast<double>(ns.count()) / 1e9);
}

double durationSeconds(std::chrono::nanoseconds d) {
  // Splitting first keeps the whole seconds exact: 1500000000 ns gives 1 + 500000000 / 1e9 = 1.5.
  // Both parts carry the sign of d.
  const std::int64_t sec = d.count() / 1'000'000'000;
  const std::int64_t nsec = d.count() % 1'000'000'000;
  return static_cast<double>(sec) + static_cast<double>(nsec) / 1e9;
}

double secondsSince(TimePoint t) {
  return durationSeconds(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t));
}

std::uint64_t toUint64Clamped(double v) {
  if (!(v > 0)) return 0;  // negative, zero and NaN
  // The bound is 2^64 because UINT64_MAX has no exact double; converting a double at or past it is
  // undefined behaviour.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

}  // namespace ostrim::metrics
