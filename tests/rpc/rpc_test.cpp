/*
 * Checks the process-wide state that init sets up: the block tag references, the request counters
 * in the default metrics set and the two recorded type indexes. Names and values are compared
 * exactly, so the test relies on nothing else in the process adding metrics or counting requests.
 */
#include "rpc/rpc.h"

#include <gtest/gtest.h>

#include "base/context.h"
#include "metrics/metrics.h"
#include "rpc/subscription.h"

namespace ostrim::rpc {
namespace {

TEST(Init, TagReferencesCountersAndTypes) {
  init();
  // The repeated call must leave a single entry per counter in the name list below.
  init();
  struct Case {
    const BlockReference& ref;
    std::int64_t want;
  };
  const Case cases[] = {{LatestExecutedBlock(), -5}, {FinalizedBlock(), -4}, {SafeBlock(), -3},
                        {PendingBlock(), -2},        {LatestBlock(), -1},    {EarliestBlock(), 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.ref.Number(), std::make_pair(BlockNumber(c.want), true));
    EXPECT_FALSE(c.ref.BlockHash);
    EXPECT_FALSE(c.ref.RequireCanonical);
  }
  std::vector<std::string> names;
  for (const auto& m : metrics::DefaultSet().ListMetrics()) names.push_back(m->name);
  EXPECT_EQ(names, (std::vector<std::string>{"rpc_total", "rpc_failure"}));
  RpcRequests()->Inc();
  EXPECT_EQ(metrics::GetOrCreateCounter("rpc_total")->GetValue(), 1);
  EXPECT_EQ(signatureTypes().subscription, std::type_index(typeid(Subscription)));
  EXPECT_EQ(signatureTypes().context, std::type_index(typeid(Context)));
}

}  // namespace
}  // namespace ostrim::rpc
