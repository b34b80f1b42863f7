/*
 * Checks counters, gauges, histograms and summaries through the handles that the registry gives
 * out. Asking for a name twice yields the same metric, so each test uses names of its own and
 * starts from zero. Counters and gauges are read directly, while histograms and summaries are
 * written into a record whose buckets or quantiles are then compared. Most inputs are exact in
 * binary, which allows plain equality; results that depend on the clock get a tolerance.
 */
#include "metrics/kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "metrics/handles.h"
#include "metrics/metrics.h"

namespace ostrim::metrics {
namespace {

using namespace std::chrono_literals;

TEST(CounterHandle, CountsFromZero) {
  auto c = GetOrCreateCounter("kinds_counter_from_zero");
  EXPECT_EQ(c->GetValue(), 0);
  c->AddInt(3);
  c->Inc();
  EXPECT_EQ(c->GetValue(), 4);
  EXPECT_EQ(c->GetValueUint64(), 4u);
  c->Add(0.25);
  c->AddUint64(uint64_t{1} << 40);
  // 4 + 0.25 + 2^40 fits a double without rounding, so exact equality is right here.
  EXPECT_EQ(c->GetValue(), 4.25 + 1099511627776.0);
}

TEST(CounterHandle, RefusesAmountsThatWouldDecreaseIt) {
  auto c = GetOrCreateCounter("kinds_counter_refuses");
  c->Add(2);
  c->Add(-1);
  c->AddInt(-5);
  // NaN is not less than zero, so a simple test for negative amounts would let it through, and the
  // counter would stay NaN from then on.
  c->Add(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(c->GetValue(), 2);
}

TEST(CounterHandle, SharesTheRegisteredMetric) {
  auto a = GetOrCreateCounter("kinds_counter_shared");
  auto b = GetOrCreateCounter("kinds_counter_shared");
  a->Inc();
  b->Inc();
  EXPECT_EQ(a->GetValue(), 2);
  EXPECT_EQ(a->Desc(), b->Desc());
}

TEST(GaugeHandle, SetsAddsAndConverts) {
  auto g = GetOrCreateGauge("kinds_gauge_ops");
  g->Set(2.9);
  EXPECT_EQ(g->GetValueUint64(), 2u);
  g->Inc();
  g->Inc();
  g->Dec();
  g->Add(0.5);
  g->Sub(0.25);
  // 2.9 + 1 + 1 - 1 + 0.5 - 0.25 = 4.15. As 2.9 is not exact in binary, the comparison allows for
  // rounding.
  EXPECT_DOUBLE_EQ(g->GetValue(), 4.15);
  g->SetInt(-7);
  EXPECT_EQ(g->GetValue(), -7);
  // This value is beyond a signed 32-bit integer, so a conversion by way of int would change it.
  g->SetUint32(4000000000u);
  EXPECT_EQ(g->GetValue(), 4000000000.0);
  // 2^63 is beyond a signed 64-bit integer but, as a power of two, exact in a double, so it must
  // come back unchanged.
  g->SetUint64(uint64_t{1} << 63);
  EXPECT_EQ(g->GetValueUint64(), uint64_t{1} << 63);
}

TEST(GaugeHandle, SetToCurrentTimeIsUnixSeconds) {
  auto g = GetOrCreateGauge("kinds_gauge_time");
  const double before =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  g->SetToCurrentTime();
  EXPECT_NEAR(g->GetValue(), before, 5);
}

TEST(GetValueUint64, ClampsWhatAnUnsignedIntegerCannotHold) {
  // Fractions are cut off, negative values and NaN become 0, and 2^64 or more becomes the maximum.
  // Converting an out-of-range double to an unsigned integer is undefined in C++, so the limits
  // have to be applied before the cast.
  const struct {
    double in;
    std::uint64_t out;
  } cases[] = {
      {0, 0},
      {2.9, 2},
      {-0.5, 0},
      {-1e300, 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {9223372036854775808.0, uint64_t{1} << 63},
      {18446744073709549568.0, 18446744073709549568u},  // largest double below 2^64
      {18446744073709551616.0, UINT64_MAX},
      {1e300, UINT64_MAX},
      {std::numeric_limits<double>::infinity(), UINT64_MAX},
  };
  auto g = GetOrCreateGauge("kinds_gauge_clamp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    g->Set(c.in);
    EXPECT_EQ(g->GetValueUint64(), c.out);
  }
}

TEST(ObserveDuration, RecordsSecondsSinceTheStart) {
  auto h = GetOrCreateHistogram("kinds_histogram_duration");
  // The start is placed 1.5 seconds in the past, so the test need not sleep. The sum can come out
  // slightly larger by the time the call takes.
  h->ObserveDuration(std::chrono::steady_clock::now() - 1500ms);
  client::MetricRecord r;
  ASSERT_FALSE(h->Write(r));
  ASSERT_TRUE(r.histogram);
  EXPECT_EQ(r.histogram->sampleCount, 1u);
  EXPECT_NEAR(r.histogram->sampleSum, 1.5, 0.25);
  EXPECT_EQ(r.histogram->bucket[7].upperBound, 1);
  // Bucket 7 ends at 1 and bucket 8 at 2.5, so an observation of about 1.5 is counted from bucket
  // 8 on.
  EXPECT_EQ(r.histogram->bucket[7].cumulativeCount, 0u);
  EXPECT_EQ(r.histogram->bucket[8].upperBound, 2.5);
  EXPECT_EQ(r.histogram->bucket[8].cumulativeCount, 1u);
}

TEST(ObserveDuration, SummaryRecordsSecondsSinceTheStart) {
  auto s = GetOrCreateSummary("kinds_summary_duration");
  s->ObserveDuration(std::chrono::steady_clock::now() - 1500ms);
  client::MetricRecord r;
  ASSERT_FALSE(s->Write(r));
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->sampleCount, 1u);
  EXPECT_NEAR(r.summary->sampleSum, 1.5, 0.25);
  ASSERT_EQ(r.summary->quantile.size(), 4u);
  // With a single observation, a quantile can only be that observation.
  EXPECT_NEAR(r.summary->quantile[0].value, 1.5, 0.25);
}

TEST(DurationSeconds, SplitsWholeSecondsFromNanoseconds) {
  EXPECT_EQ(durationSeconds(1500ms), 1.5);
  EXPECT_EQ(durationSeconds(-1500ms), -1.5);
  EXPECT_EQ(durationSeconds(std::chrono::nanoseconds(1)), 1e-9);
  // The expected value adds whole seconds and the remaining nanoseconds as separate doubles, and
  // equality is exact, so the result must round the same way.
  EXPECT_EQ(durationSeconds(std::chrono::nanoseconds(123'000'000'007)), 123 + 7e-9);
}

TEST(Histogram, CountsEachObservationInItsBucket) {
  auto h = GetOrCreateHistogram("kinds_histogram_buckets");
  // Upper bounds are inclusive and counts are cumulative: -1, 0 and 0.005 give 3 in the first
  // bucket, 0.0051 makes 4 at 0.01, 0.3 makes 5 at 0.5, and 10 makes 6 at 10. 11 lies above the
  // last bound and shows only in the total.
  for (const double v : {0.0, 0.005, 0.0051, 0.3, 10.0, 11.0, -1.0}) h->Observe(v);
  // NaN falls into no bucket but still counts as a sample, giving 8 in total, and it turns the sum
  // into NaN.
  h->Observe(std::numeric_limits<double>::quiet_NaN());
  client::MetricRecord r;
  ASSERT_FALSE(h->Write(r));
  ASSERT_TRUE(r.histogram);
  const std::vector<double> bounds{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
  const std::vector<std::uint64_t> cumulative{3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6};
  ASSERT_EQ(r.histogram->bucket.size(), bounds.size());
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    EXPECT_EQ(r.histogram->bucket[i].upperBound, bounds[i]);
    EXPECT_EQ(r.histogram->bucket[i].cumulativeCount, cumulative[i]) << bounds[i];
  }
  EXPECT_EQ(r.histogram->sampleCount, 8u);
  EXPECT_TRUE(std::isnan(r.histogram->sampleSum));
}

TEST(Handles, DescribeAndCollectHandTheMetricOn) {
  // The labels are part of the requested name; the description must split them off into constant
  // labels.
  auto c = GetOrCreateCounter(R"(kinds_collect{k="v"})");
  std::vector<std::shared_ptr<const client::Desc>> descs;
  c->Describe([&](const std::shared_ptr<const client::Desc>& d) { descs.push_back(d); });
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_EQ(descs[0]->String(),
            R"(Desc{fqName: "kinds_collect", help: "", constLabels: {k="v"}, variableLabels: []})");
  int collected = 0;
  c->Collect([&](const client::Metric& m) {
    ++collected;
    // The collected metric must carry the very description handed out by Describe.
    EXPECT_EQ(m.Desc(), descs[0]);
  });
  EXPECT_EQ(collected, 1);
}

}  // namespace
}  // namespace ostrim::metrics

namespace ostrim::metrics {
namespace {

TEST(Handles, ConcurrentUpdatesAreAllCounted) {
  auto c = GetOrCreateCounter("kinds_concurrent_counter");
  auto h = GetOrCreateHistogram("kinds_concurrent_histogram");
  auto g = GetOrCreateGauge("kinds_concurrent_gauge");
  constexpr int kThreads = 8;
  constexpr int kEach = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The threads use the handles by reference, so they must be joined before this scope ends.
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        c->Inc();
        c->Add(0.5);
        // Odd rounds observe 0.25, which falls in bucket 5 because its bound is inclusive, and
        // even rounds observe 3. Half of the 160000 samples, 80000, are therefore expected in that
        // bucket.
        h->Observe(i % 2 ? 0.25 : 3);
        g->Add(0.25);
      }
    });
  }
  for (auto& t : threads) t.join();
  // The amounts 1, 0.5, 0.25 and 3 and their sums are exact in binary, so the order in which
  // threads add them cannot change the result, and a lost update would show as a difference.
  EXPECT_EQ(c->GetValue(), 1.5 * kThreads * kEach);
  EXPECT_EQ(g->GetValue(), 0.25 * kThreads * kEach);
  client::MetricRecord r;
  ASSERT_FALSE(h->Write(r));
  EXPECT_EQ(r.histogram->sampleCount, std::uint64_t{kThreads} * kEach);
  EXPECT_EQ(r.histogram->bucket[5].cumulativeCount, std::uint64_t{kThreads} * kEach / 2);
  EXPECT_EQ(r.histogram->sampleSum, 3.25 / 2 * kThreads * kEach);
}

}  // namespace
}  // namespace ostrim::metrics
