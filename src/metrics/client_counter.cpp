#include "metrics/client_counter.h"

#include <cmath>

namespace ostrim::metrics::client {

void Counter::Add(double v) {
  if (!(v >= 0)) return;
  // Below 2^53 every whole double is an exact integer, so the integer cell loses nothing.
  if (v < 9007199254740992.0 && v == std::trunc(v)) {
    cells_.add(kInt, static_cast<std::uint64_t>(v));
    return;
  }
  cells_.addFloat(kFloat, v);
}

double Counter::value() const {
  return static_cast<double>(cells_.sum(kInt)) + cells_.sumFloat(kFloat);
}

Error Counter::Write(MetricRecord& out) const {
  writeLabels(out);
  out.counter = CounterValue{value()};
  return {};
}

Error Gauge::Write(MetricRecord& out) const {
  writeLabels(out);
  out.gauge = GaugeValue{value()};
  return {};
}

}  // namespace ostrim::metrics::client
