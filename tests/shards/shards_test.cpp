/*
 * Checks that init() leaves exactly three cache counters in the default metric set, listed in a
 * fixed order, and that the accessors share their counts with a lookup by full name.
 */
#include "shards/shards.h"

#include <gtest/gtest.h>

#include "metrics/metrics.h"

namespace ostrim::shards {
namespace {

TEST(Shards, CountersRegisteredInOrder) {
  init();
  // A second call must add nothing, or the list would differ.
  init();
  std::vector<std::string> names;
  for (const auto& m : metrics::DefaultSet().ListMetrics()) names.push_back(m->name);
  EXPECT_EQ(names, (std::vector<std::string>{R"(cache_total{target="acc_read"})",
                                             R"(cache_total{target="st_read"})",
                                             R"(cache_total{target="write"})"}));
  AccRead()->Inc();
  Write()->AddInt(3);
  EXPECT_EQ(metrics::GetOrCreateCounter(R"(cache_total{target="acc_read"})")->GetValue(), 1);
  EXPECT_EQ(metrics::GetOrCreateCounter(R"(cache_total{target="write"})")->GetValue(), 3);
  EXPECT_EQ(StRead()->GetValue(), 0);
}

}  // namespace
}  // namespace ostrim::shards
