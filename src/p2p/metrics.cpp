/*
 * Serves the layer's metrics from one static struct, filled from the registry on the first call to
 * any accessor and shared from then on. init() forces that step once the metrics package is set
 * up.
 */
#include "p2p/metrics.h"

#include "metrics/metrics.h"

namespace ostrim::p2p {
namespace {

// The initialiser in meters() fills these by position. The four counters share a type, so
// reordering them on one side only would still compile and swap their values.
struct Meters {
  std::shared_ptr<metrics::Counter> serves;
  std::shared_ptr<metrics::Counter> ingress;
  std::shared_ptr<metrics::Counter> dials;
  std::shared_ptr<metrics::Counter> egress;
  std::shared_ptr<metrics::Gauge> peers;
};

const Meters& meters() {
  // Created in this order.
  static const Meters m{
      metrics::GetOrCreateCounter("p2p_serves"),
      metrics::GetOrCreateCounter("p2p_ingress"),
      metrics::GetOrCreateCounter("p2p_dials"),
      metrics::GetOrCreateCounter("p2p_egress"),
      metrics::GetOrCreateGauge("p2p_peers"),
  };
  return m;
}

}  // namespace

const std::shared_ptr<metrics::Counter>& servesCounter() { return meters().serves; }
const std::shared_ptr<metrics::Counter>& ingressCounter() { return meters().ingress; }
const std::shared_ptr<metrics::Counter>& dialsCounter() { return meters().dials; }
const std::shared_ptr<metrics::Counter>& egressCounter() { return meters().egress; }
const std::shared_ptr<metrics::Gauge>& peersGauge() { return meters().peers; }

void init() {
  metrics::init();
  meters();
}

}  // namespace ostrim::p2p
