/*
 * Checks that start-up registers the block delay summaries in the process-wide metrics set, and
 * that the accessors return those same registered objects. The first test compares the full list
 * of names, so it depends on nothing else having been added to the default set in this process.
 * The name clash is set up in a child process, which leaves the parent's registry untouched.
 */
#include "common/metrics/delays.h"

#include <gtest/gtest.h>

#include "metrics/metrics.h"

namespace ostrim::common::metrics {
namespace {

using ::testing::ExitedWithCode;

TEST(Delays, InitRegistersFiveSummariesInOrderOnce) {
  init();
  // A second call must not add entries or fail on names already taken; the exact list below would
  // show duplicates.
  init();
  std::vector<std::string> names;
  for (const auto& nm : ostrim::metrics::DefaultSet().ListMetrics()) names.push_back(nm->name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       R"(block_consumer_delay{type="header_download"})",
                       R"(block_consumer_delay{type="body_download"})",
                       R"(block_consumer_delay{type="pre_execution"})",
                       R"(block_consumer_delay{type="post_execution"})",
                       R"(block_producer_delay{type="production"})",
                   }));

  const std::shared_ptr<ostrim::metrics::Summary>* handles[] = {
      &DelayHeaderDownload(), &DelayBodyDownload(), &DelayPreExecution(), &DelayPostExecution(),
      &DelayProduction()};
  const char* types[] = {"header_download", "body_download", "pre_execution", "post_execution",
                         "production"};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& desc = (*handles[i])->Desc();
    // The first four handles belong to the consumer family and the last to the producer, with the
    // type label telling members of a family apart.
    EXPECT_EQ(desc->fqName(), i < 4 ? "block_consumer_delay" : "block_producer_delay");
    ASSERT_EQ(desc->constLabels().size(), 1u);
    EXPECT_EQ(desc->constLabels()[0].name, "type");
    EXPECT_EQ(desc->constLabels()[0].value, types[i]);
  }

  // The registry hands out the same summaries, with the default window and objectives.
  auto again = ostrim::metrics::GetOrCreateSummary(R"(block_producer_delay{type="production"})");
  // The value goes in through the looked-up summary and is read back through DelayProduction(), so
  // a count of 1 proves both refer to one object.
  again->Observe(0.25);
  ostrim::metrics::client::MetricRecord r;
  ASSERT_FALSE(DelayProduction()->Write(r));
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->sampleCount, 1u);
  EXPECT_EQ(r.summary->quantile.size(), 4u);
}

TEST(DelaysDeathTest, ANameTakenBeforeStartUpEndsTheProcess) {
  // A fresh process, so that the delays are not registered yet when the clash is set up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A counter takes the pre_execution name first, so init() cannot register its summary under it
  // and exits with status 2. The raw string spans a line end because the expected message finishes
  // with a newline.
  EXPECT_EXIT(
      {
        ostrim::metrics::init();
        ostrim::metrics::NewCounter(R"(block_consumer_delay{type="pre_execution"})");
        init();
      },
      ExitedWithCode(2),
      R"(^metric "block_consumer_delay\{type=\\"pre_execution\\"\}" is already registered
$)");
}

}  // namespace
}  // namespace ostrim::common::metrics
