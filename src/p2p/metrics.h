#pragma once
// The peer-to-peer layer's metrics in the default registry.

#include <memory>

#include "metrics/kinds.h"

namespace ostrim::p2p {

const std::shared_ptr<metrics::Counter>& servesCounter();   // p2p_serves
const std::shared_ptr<metrics::Counter>& ingressCounter();  // p2p_ingress
const std::shared_ptr<metrics::Counter>& dialsCounter();    // p2p_dials
const std::shared_ptr<metrics::Counter>& egressCounter();   // p2p_egress
const std::shared_ptr<metrics::Gauge>& peersGauge();        // p2p_peers

// Gets or creates the four counters and the gauge; runs after ostrim::metrics::init(). Later
// calls do nothing.
void init();

}  // namespace ostrim::p2p
