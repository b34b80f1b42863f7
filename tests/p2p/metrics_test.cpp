/*
 * Checks that calling init twice still leaves five metrics in the default set, each listed once
 * and in a fixed order, and that accessors and lookups by name reach the same objects.
 */
#include "p2p/metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metrics/metrics.h"

namespace ostrim::p2p {
namespace {

TEST(P2PMetricsTest, RegisteredInTheDefaultSet) {
  init();
  init();
  std::vector<std::string> names;
  for (const auto& m : metrics::DefaultSet().ListMetrics()) names.push_back(m->name);
  const std::vector<std::string> want = {"p2p_serves", "p2p_ingress", "p2p_dials", "p2p_egress",
                                         "p2p_peers"};
  EXPECT_EQ(names, want);

  // Later users get the same metrics.
  dialsCounter()->Inc();
  // A counter separate from the one incremented above would read 0 here.
  EXPECT_EQ(metrics::GetOrCreateCounter("p2p_dials")->GetValue(), 1);
  peersGauge()->Set(5);
  EXPECT_EQ(metrics::GetOrCreateGauge("p2p_peers")->GetValue(), 5);
  ingressCounter()->Add(3);
  EXPECT_EQ(metrics::GetOrCreateCounter("p2p_ingress")->GetValue(), 3);
  EXPECT_NE(servesCounter(), nullptr);
  EXPECT_NE(egressCounter(), nullptr);
}

}  // namespace
}  // namespace ostrim::p2p
