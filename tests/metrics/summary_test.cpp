/*
 * Tests the summary metric: its running count and sum, and quantiles over a sliding time window.
 * The fixture builds each Summary on a fake clock, so a test ages observations by advancing time
 * instead of sleeping, and read() takes the reported values through Write. Count and sum cover
 * every observation ever made, while quantiles forget old ones. The last test runs observers and a
 * reader at once and compares the outcome with a reference rebuilt from the same seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "metrics/client_summary.h"
#include "metrics/metrics.h"

namespace ostrim::metrics::client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock that moves only when told to.
class FakeClock {
 public:
  Clock::time_point now() const { return Clock::time_point(Clock::duration(ns_.load())); }
  void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }
  void reset() { ns_ = kStart; }

 private:
  static constexpr std::int64_t kStart = 1'000'000'000'000;
  // Atomic because a summary may ask for the time from several threads at once, as in the
  // concurrent test.
  std::atomic<std::int64_t> ns_{kStart};
};

class SummaryTest : public ::testing::Test {
 protected:
  // The options' clock captures this, so a Summary made here must not be used after the fixture is
  // gone. validateSummaryOpts yields an error on bad options, hence EXPECT_FALSE.
  std::shared_ptr<Summary> make(std::chrono::nanoseconds maxAge = 5min,
                                Objectives objectives = DefaultObjectives()) {
    SummaryOpts opts;
    opts.maxAge = maxAge;
    opts.objectives = std::move(objectives);
    opts.now = [this] { return clock_.now(); };
    EXPECT_FALSE(validateSummaryOpts(opts));
    auto desc = std::make_shared<const client::Desc>("s", "", Labels{});
    return std::make_shared<Summary>(desc, std::move(opts));
  }

  static SummaryValue read(const Summary& s) {
    MetricRecord r;
    EXPECT_FALSE(s.Write(r));
    EXPECT_TRUE(r.summary);
    // A failed EXPECT does not stop the test, so value_or supplies an empty value instead of
    // reading a missing one.
    return r.summary.value_or(SummaryValue{});
  }

  FakeClock clock_;
};

TEST_F(SummaryTest, ReportsEachObjectiveInOrder) {
  auto s = make();
  for (int i = 1; i <= 1000; ++i) s->Observe(i);
  const SummaryValue v = read(*s);
  EXPECT_EQ(v.sampleCount, 1000u);
  EXPECT_EQ(v.sampleSum, 500500);
  ASSERT_EQ(v.quantile.size(), 4u);
  const double qs[] = {0.5, 0.9, 0.97, 0.99};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(v.quantile[i].quantile, qs[i]);
    // Values are their own ranks here, so the rank error is the value error.
    const double eps = DefaultObjectives().at(qs[i]);
    // For 0.5 the allowed error is 0.05 * 1000 + 1, so the answer may lie between 449 and 551. At
    // 0.99 only 2 either way is allowed.
    EXPECT_LE(std::abs(v.quantile[i].value - qs[i] * 1000), eps * 1000 + 1) << qs[i];
  }
}

TEST_F(SummaryTest, EmptyWindowGivesNaNQuantiles) {
  auto s = make();
  const SummaryValue v = read(*s);
  EXPECT_EQ(v.sampleCount, 0u);
  for (const Quantile& q : v.quantile) EXPECT_TRUE(std::isnan(q.value));
}

// Observations at age a: counted while a < maxAge*(1 - 1/buckets), never once a >= maxAge.
TEST_F(SummaryTest, ObservationsOlderThanTheMaximumAgeStopCounting) {
  // Both times count from the start, so the old group's age at reading is readAt - oldAt. In {2min
  // + 10s, 6min} it is 3min 50s and still counts; reading at 7min 10s makes it exactly 5min, and
  // it must be gone.
  const struct {
    std::chrono::nanoseconds oldAt;  // when the old group is observed, from the start
    std::chrono::nanoseconds readAt;
    bool oldCounts;
  } cases[] = {
      {0s, 3min + 59s, true},   {0s, 5min, false},
      {0s, 5min + 1ns, false},  {30s, 4min + 29s, true},
      {30s, 5min + 30s, false}, {59s, 5min + 59s, false},
      {2min + 10s, 6min, true}, {2min + 10s, 7min + 10s, false},
      {0s, 20min, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.oldAt.count()) + "ns then " + std::to_string(c.readAt.count()));
    // This moves the clock back, so it must come before the case's Summary is made.
    clock_.reset();
    const Clock::time_point start = clock_.now();
    auto s = make();
    clock_.advance(c.oldAt);
    for (int i = 0; i < 1000; ++i) s->Observe(100);  // stays partly in the buffer
    // Stops 1ns short of the reading time, so the new group is as fresh as possible while the
    // final step can still carry the clock across a boundary. The steps add up to readAt, as the
    // assertion below confirms.
    clock_.advance(c.readAt - c.oldAt - 1ns);
    for (int i = 0; i < 1000; ++i) s->Observe(1);
    clock_.advance(1ns);
    ASSERT_EQ(clock_.now() - start, c.readAt);
    const SummaryValue v = read(*s);
    EXPECT_EQ(v.sampleCount, 2000u);  // count and sum cover every observation ever made
    EXPECT_EQ(v.sampleSum, 101000);
    // With both groups present the 0.9 quantile is 100; with only the new one it is 1.
    EXPECT_EQ(v.quantile[1].value, c.oldCounts ? 100 : 1);
  }
}

TEST_F(SummaryTest, AWindowWithNothingRecentIsEmpty) {
  auto s = make();
  for (int i = 0; i < 10; ++i) s->Observe(i);
  clock_.advance(5min);
  const SummaryValue v = read(*s);
  EXPECT_EQ(v.sampleCount, 10u);
  for (const Quantile& q : v.quantile) EXPECT_TRUE(std::isnan(q.value));
  // An emptied window must accept new values again. A median of 42 also shows that the ten old
  // values did not come back.
  s->Observe(42);
  EXPECT_EQ(read(*s).quantile[0].value, 42);
}

TEST_F(SummaryTest, SlidesAcrossManyBuckets) {
  auto s = make();
  // One value per second for 12 minutes, the value being its minute; only the last four to
  // five minutes may show, so the median lies in minutes 7 to 11.
  for (int sec = 0; sec < 12 * 60; ++sec) {
    s->Observe(sec / 60);
    clock_.advance(1s);
  }
  const SummaryValue v = read(*s);
  EXPECT_EQ(v.sampleCount, 720u);
  EXPECT_GE(v.quantile[0].value, 7);
  EXPECT_LE(v.quantile[0].value, 11);
  // Entry 3 is the 0.99 quantile. A minute holds 60 values, so in a window of about 300 the top
  // ranks all belong to minute 11.
  EXPECT_EQ(v.quantile[3].value, 11);
}

TEST_F(SummaryTest, NaNCountsButIsNotRanked) {
  auto s = make();
  s->Observe(std::numeric_limits<double>::quiet_NaN());
  s->Observe(5);
  const SummaryValue v = read(*s);
  EXPECT_EQ(v.sampleCount, 2u);
  EXPECT_TRUE(std::isnan(v.sampleSum));
  // NaN has no place in a sorted order, so it is left out of the ranking and 5 is the only ranked
  // value. It still counts, and it turns the sum into NaN.
  for (const Quantile& q : v.quantile) EXPECT_EQ(q.value, 5);
}

TEST_F(SummaryTest, WithoutObjectivesCountsAndSumsOnly) {
  auto s = make(5min, {});
  s->Observe(1.5);
  s->Observe(2.5);
  const SummaryValue v = read(*s);
  EXPECT_EQ(v.sampleCount, 2u);
  EXPECT_EQ(v.sampleSum, 4);
  EXPECT_TRUE(v.quantile.empty());
}

TEST_F(SummaryTest, ConcurrentObserversAreAllCountedAndRanked) {
  auto s = make();
  constexpr int kThreads = 8;
  constexpr int kEach = 20000;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) read(*s);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937_64 rng(static_cast<std::uint64_t>(t));
      std::uniform_int_distribution<int> dist(1, 1000);
      for (int i = 0; i < kEach; ++i) s->Observe(dist(rng));
    });
  }
  for (auto& th : threads) th.join();
  // The reader is stopped only after the observers are joined, so it reads throughout their work.
  // The clock never moves here, so no observation ages out.
  stop = true;
  reader.join();
  const SummaryValue v = read(*s);
  EXPECT_EQ(v.sampleCount, std::uint64_t{kThreads} * kEach);
  std::vector<double> all;
  for (int t = 0; t < kThreads; ++t) {
    // The same seeds replay each thread's values, which gives the full reference data without
    // sharing a container between the observers.
    std::mt19937_64 rng(static_cast<std::uint64_t>(t));
    std::uniform_int_distribution<int> dist(1, 1000);
    for (int i = 0; i < kEach; ++i) all.push_back(dist(rng));
  }
  std::sort(all.begin(), all.end());
  double sum = 0;
  for (const double x : all) sum += x;
  // Exact equality is sound: the values are whole numbers and the sum is at most 160 million, far
  // below 2^53, so the order of the additions cannot change it.
  EXPECT_EQ(v.sampleSum, sum);
  const double n = static_cast<double>(all.size());
  for (const Quantile& q : v.quantile) {
    const double eps = DefaultObjectives().at(q.quantile);
    const auto below = std::lower_bound(all.begin(), all.end(), q.value) - all.begin();
    const auto upTo = std::upper_bound(all.begin(), all.end(), q.value) - all.begin();
    // A value from 1 to 1000 repeats about 160 times here, so its whole range of ranks is compared
    // with the window. For 0.99 the window is ranks 158240 to 158560.
    EXPECT_LE(static_cast<double>(below) + 1, q.quantile * n + eps * n) << q.quantile;
    EXPECT_GE(static_cast<double>(upTo), q.quantile * n - eps * n) << q.quantile;
  }
}

}  // namespace
}  // namespace ostrim::metrics::client
