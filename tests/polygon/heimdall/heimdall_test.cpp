/*
 * Checks the errors and the request metrics of the heimdall client. The errors are compared by
 * text and by identity across separate calls. For the metrics, init() has to run first; each
 * request type is then looked up with meterOf() and its gauges and summary are matched against the
 * default registry.
 */
#include <gtest/gtest.h>

#include <set>

#include "metrics/metrics.h"
#include "polygon/heimdall/errors.h"
#include "polygon/heimdall/metrics.h"

namespace ostrim::polygon::heimdall {
namespace {

TEST(HeimdallErrors, TextsAndIdentity) {
  EXPECT_EQ(ErrCheckpointNotFound().message(), "checkpoint not found");
  EXPECT_EQ(ErrEventRecordNotFound().message(), "event record not found");
  EXPECT_EQ(ErrMilestoneNotFound().message(), "milestone not found");
  EXPECT_TRUE(ErrCheckpointNotFound() == ErrCheckpointNotFound());
  EXPECT_FALSE(ErrCheckpointNotFound() == ErrMilestoneNotFound());
}

TEST(HeimdallMetrics, FourRequestTypesInTheDefaultSet) {
  init();
  // Repeating the call must not add meters: the size check below still expects four.
  init();
  const struct {
    const char* type;
    const char* name;
  } want[] = {
      {"state-sync", "statesync"},
      {"span", "span"},
      {"checkpoint", "checkpoint"},
      {"checkpoint-count", "checkpointcount"},
  };
  ASSERT_EQ(requestMeters().size(), 4u);
  std::set<std::string> registered;
  for (const auto& nm : ostrim::metrics::DefaultSet().ListMetrics()) registered.insert(nm->name);
  for (const auto& w : want) {
    SCOPED_TRACE(w.type);
    const meter* m = meterOf(w.type);
    ASSERT_NE(m, nullptr);
    // Metric names drop the hyphen of the type: "state-sync" gives
    // client_requests_statesync_valid.
    const std::string base = std::string("client_requests_") + w.name;
    for (const char* suffix : {"_valid", "_invalid", "_duration"}) {
      EXPECT_TRUE(registered.count(base + suffix)) << base + suffix;
    }
    // The registry hands out the very metrics the meter holds.
    EXPECT_EQ(m->request.at(true)->Desc(),
              ostrim::metrics::GetOrCreateGauge(base + "_valid")->Desc());
    EXPECT_EQ(m->request.at(false)->Desc(),
              ostrim::metrics::GetOrCreateGauge(base + "_invalid")->Desc());
    EXPECT_EQ(m->timer->Desc(), ostrim::metrics::GetOrCreateSummary(base + "_duration")->Desc());
    m->request.at(true)->Inc();
    // Expecting exactly 1 relies on nothing else in the process having counted a valid request
    // before.
    EXPECT_EQ(ostrim::metrics::GetOrCreateGauge(base + "_valid")->GetValue(), 1);
  }
  // An unknown request type gives null, so callers have to check the result.
  EXPECT_EQ(meterOf("milestone"), nullptr);
}

}  // namespace
}  // namespace ostrim::polygon::heimdall
