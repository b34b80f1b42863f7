// Metrics created from start-up code: a bad or duplicate name ends the process with status 2.

#include <gtest/gtest.h>

#include "metrics/metrics.h"

namespace ostrim::metrics {
namespace {

using ::testing::ExitedWithCode;

TEST(Init, IsIdempotentAndKeepsTheDefaults) {
  init();
  Set* set = &DefaultSet();
  init();
  // Equal addresses show that the second init() did not replace the default set, so references
  // taken before it still refer to the set in use.
  EXPECT_EQ(set, &DefaultSet());
  EXPECT_EQ(DefaultObjectives(),
            (client::Objectives{{0.5, 0.05}, {0.9, 0.01}, {0.97, 0.003}, {0.99, 0.001}}));
  EXPECT_EQ(kDefaultSummaryWindow, std::chrono::minutes(5));
}

TEST(PackageOperations, RegisterInTheDefaultSet) {
  init();
  NewCounter("order_new_counter");
  GetOrCreateGauge("order_gauge");
  NewSummary("order_new_summary");
  GetOrCreateHistogram("order_histogram");
  std::vector<std::string> seen;
  for (const auto& nm : DefaultSet().ListMetrics()) {
    // The default set is shared by the whole process and may already hold metrics from elsewhere,
    // so only names with this test's prefix are compared. Their order must match the calls above.
    if (nm->name.starts_with("order_")) seen.push_back(nm->name);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"order_new_counter", "order_gauge", "order_new_summary",
                                            "order_histogram"}));
}

TEST(PackageOperationsDeathTest, BadNamesEndTheProcess) {
  init();
  // These functions report a bad name by exiting instead of returning an error. The anchors and
  // the newline in the pattern require standard error to hold this one line and nothing else.
  EXPECT_EXIT(NewCounter("0bad"), ExitedWithCode(2),
              R"(^could not create new counter: invalid identifier "0bad"
$)");
  EXPECT_EXIT(
      GetOrCreateCounter("a b"), ExitedWithCode(2),
      R"(could not get or create new counter: invalid metric name "a b": invalid identifier "a b")");
  EXPECT_EXIT(GetOrCreateGauge("g{x=1}"), ExitedWithCode(2),
              R"(could not get or create new gauge: invalid metric name .*: missing starting)");
  EXPECT_EXIT(NewSummary(""), ExitedWithCode(2),
              R"(could not create new summary: invalid metric name "": metric cannot be empty)");
  EXPECT_EXIT(
      GetOrCreateSummary("s{"), ExitedWithCode(2),
      R"(could not get or create new summary: invalid metric name "s\{": missing closing curly brace at the end of "s")");
  EXPECT_EXIT(
      GetOrCreateHistogram("9"), ExitedWithCode(2),
      R"(could not get or create new histogram: invalid metric name "9": invalid identifier "9")");
}

TEST(PackageOperationsDeathTest, DuplicatesAndKindMismatchesEndTheProcess) {
  init();
  // Both metrics exist before the death checks, so each child process has them registered when it
  // runs its statement.
  NewCounter("startup_dup_counter");
  NewSummary("startup_dup_summary");
  // A duplicate is reported without the "could not create" prefix that a bad name gets. The kind
  // mismatch below does carry its operation's prefix.
  EXPECT_EXIT(NewCounter("startup_dup_counter"), ExitedWithCode(2),
              R"(^metric "startup_dup_counter" is already registered
$)");
  EXPECT_EXIT(NewSummary("startup_dup_summary"), ExitedWithCode(2),
              R"(^metric "startup_dup_summary" is already registered
$)");
  EXPECT_EXIT(
      GetOrCreateGauge("startup_dup_counter"), ExitedWithCode(2),
      R"(could not get or create new gauge: metric "startup_dup_counter" isn't a Gauge. It is \*prometheus.counter)");
  // Getting an existing metric of the same kind is no duplicate.
  GetOrCreateCounter("startup_dup_counter")->Inc();
  // The package functions return the metric itself, with no Result to unwrap, so the call can be
  // chained directly.
  GetOrCreateSummary("startup_dup_summary")->Observe(1);
}

}  // namespace
}  // namespace ostrim::metrics
