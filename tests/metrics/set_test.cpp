/*
 * Tests the registry that maps metric texts to metrics: creation, lookup, listing order, error
 * wording and behaviour under threads. GetOrCreate calls return the metric already stored under a
 * text or make a new one, while New calls insist on a text not yet taken. Bad names, bad summary
 * options and kind mismatches come back as errors and leave the set unchanged, but registering a
 * text twice through a New call ends the process. Most tests build their own Set, so names need
 * not differ between them.
 */
#include "metrics/set.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "metrics/metrics.h"

namespace ostrim::metrics {
namespace {

using std::chrono::minutes;

// Keeps the order of ListMetrics, which lets callers check creation order as well as content.
std::vector<std::string> names(const Set& s) {
  std::vector<std::string> out;
  for (const auto& nm : s.ListMetrics()) out.push_back(nm->name);
  return out;
}

TEST(Set, GetOrCreateReturnsTheRegisteredMetric) {
  Set s;
  auto a = s.GetOrCreateCounter("requests");
  auto b = s.GetOrCreateCounter("requests", {"ignored help"});
  ASSERT_TRUE(a && b);
  // Comparing the pointers proves that both calls share one object. Its help stays empty because
  // the first call gave none and the second call's text is not applied.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ((*a)->Desc()->help(), "");
  EXPECT_EQ(names(s), std::vector<std::string>{"requests"});
}

TEST(Set, KeysOnTheWholeTextInCreationOrder) {
  Set s;
  // The first two texts parse to the same name and labels but differ by one space, so they are
  // stored as two metrics. The key is the text as written, not its parsed form.
  ASSERT_TRUE(s.GetOrCreateGauge(R"(a{x="1",y="2"})"));
  ASSERT_TRUE(s.GetOrCreateGauge(R"(a{x="1", y="2"})"));
  ASSERT_TRUE(s.GetOrCreateGauge(R"(a{x="2"})"));
  ASSERT_TRUE(s.NewCounter("b"));
  ASSERT_TRUE(s.GetOrCreateHistogram("c"));
  ASSERT_TRUE(s.GetOrCreateSummaryExt("d", minutes(5), DefaultObjectives()));
  EXPECT_EQ(names(s), (std::vector<std::string>{R"(a{x="1",y="2"})", R"(a{x="1", y="2"})",
                                                R"(a{x="2"})", "b", "c", "d"}));
  for (const auto& nm : s.ListMetrics()) EXPECT_FALSE(nm->isAux);
}

TEST(Set, ReportsAKindMismatchNamingTheStoredType) {
  Set s;
  ASSERT_TRUE(s.GetOrCreateCounter("c"));
  ASSERT_TRUE(s.GetOrCreateGauge("g"));
  ASSERT_TRUE(s.GetOrCreateHistogram("h"));
  ASSERT_TRUE(s.GetOrCreateSummaryExt("s", minutes(5), DefaultObjectives()));

  EXPECT_EQ(s.GetOrCreateGauge("c").error().message(),
            R"(metric "c" isn't a Gauge. It is *prometheus.counter)");
  EXPECT_EQ(s.GetOrCreateCounter("g").error().message(),
            R"(metric "g" isn't a Counter. It is *prometheus.gauge)");
  EXPECT_EQ(s.GetOrCreateSummaryExt("h", minutes(5), DefaultObjectives()).error().message(),
            R"(metric "h" isn't a Summary. It is *prometheus.histogram)");
  EXPECT_EQ(s.GetOrCreateHistogram("s").error().message(),
            R"(metric "s" isn't a Histogram. It is *prometheus.summary)");
  // The refused requests neither replaced a stored metric nor added one, so the four created above
  // remain.
  EXPECT_EQ(s.ListMetrics().size(), 4u);
}

TEST(Set, WordsNameErrorsAsEachOperationDoes) {
  Set s;
  // NewCounter passes on the bare parse error, while NewSummaryExt and the GetOrCreate calls put
  // the quoted metric text in front of it.
  EXPECT_EQ(s.NewCounter("0x").error().message(), R"(invalid identifier "0x")");
  EXPECT_EQ(s.NewSummaryExt("0x", minutes(5), DefaultObjectives()).error().message(),
            R"(invalid metric name "0x": invalid identifier "0x")");
  EXPECT_EQ(s.GetOrCreateCounter("").error().message(),
            R"(invalid metric name "": metric cannot be empty)");
  EXPECT_EQ(s.GetOrCreateGauge("g{").error().message(),
            R"(invalid metric name "g{": missing closing curly brace at the end of "g")");
  EXPECT_EQ(s.GetOrCreateHistogram("h{x=1}").error().message(),
            R"(invalid metric name "h{x=1}": missing starting `"` for "x" value; tail="1")");
  EXPECT_TRUE(s.ListMetrics().empty());
}

TEST(Set, RefusesSummariesThatCouldNotHonourTheirObjectives) {
  Set s;
  EXPECT_EQ(s.GetOrCreateSummaryExt("a", minutes(5), {{1.5, 0.01}}).error().message(),
            "invalid summary options: objective quantile 1.5 is not in [0, 1]");
  EXPECT_EQ(s.GetOrCreateSummaryExt("a", minutes(5), {{0.5, 0}}).error().message(),
            "invalid summary options: objective error 0 is not in (0, 1]");
  EXPECT_EQ(s.NewSummaryExt("a", minutes(0), DefaultObjectives()).error().message(),
            "invalid summary options: maximum age 0 is not positive");
  // Options are checked before anything is stored, so "a" is still free for the valid request that
  // follows. An empty objective list is valid.
  EXPECT_TRUE(s.ListMetrics().empty());
  // Once the text is registered, what a request asks for beyond the name is ignored.
  ASSERT_TRUE(s.GetOrCreateSummaryExt("a", minutes(5), {}));
  // Both a zero age and the objective {2, 2} would be refused for a new text. The call succeeds
  // because the stored "a" is found before the options matter.
  EXPECT_TRUE(s.GetOrCreateSummaryExt("a", minutes(0), {{2, 2}}));
}

TEST(Set, JoinsHelpTextsAndSortsConstantLabels) {
  Set s;
  auto c = s.GetOrCreateCounter(R"(x{zeta="1", alpha="2"})", {"first", "second"});
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)->Desc()->fqName(), "x");
  EXPECT_EQ((*c)->Desc()->help(), "first second");
  EXPECT_EQ((*c)->Desc()->constLabels(),
            (std::vector<client::LabelPair>{{"alpha", "2"}, {"zeta", "1"}}));

  client::MetricRecord r;
  // Write yields an error on failure, so a false result means the record was filled.
  ASSERT_FALSE((*c)->Write(r));
  EXPECT_EQ(r.label, (*c)->Desc()->constLabels());
  ASSERT_TRUE(r.counter);
  EXPECT_FALSE(r.gauge || r.summary || r.histogram);
}

TEST(Set, ThreadsRacingToCreateATextShareOneMetric) {
  Set s;
  constexpr int kThreads = 8;
  std::vector<const client::Counter*> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) {
        auto c = s.GetOrCreateCounter("n" + std::to_string(k));
        if (c) (*c)->Inc();
        // Each thread writes only its own slot and the slots are read after the joins, so the
        // vector needs no lock.
        if (k == 0 && c) got[static_cast<std::size_t>(i)] = c->get();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto* p : got) EXPECT_EQ(p, got[0]);
  ASSERT_EQ(s.ListMetrics().size(), 200u);
  for (const auto& nm : s.ListMetrics()) {
    // Every thread increments each of the 200 counters once, so each must read 8. If a race made
    // two counters for one text, increments on the one not stored would be missing here. The cast
    // is valid because this set holds counters only.
    EXPECT_EQ(static_cast<const client::Counter&>(*nm->metric).value(), kThreads) << nm->name;
  }
}

TEST(SetDeathTest, RegisteringATextTwiceEndsTheProcess) {
  Set s;
  ASSERT_TRUE(s.NewCounter(R"(dup{a="b"})"));
  // The statement runs in a child process, so the exit does not end the test run. The pattern is
  // matched against standard error, where the quotes inside the metric text appear with
  // backslashes.
  EXPECT_EXIT(s.NewCounter(R"(dup{a="b"})"), testing::ExitedWithCode(2),
              R"(metric "dup\{a=\\"b\\"\}" is already registered)");
  ASSERT_TRUE(s.GetOrCreateCounter("taken"));
  // A text is taken whichever call or kind claimed it: here a counter from GetOrCreateCounter
  // blocks a new summary.
  EXPECT_EXIT(s.NewSummaryExt("taken", minutes(5), DefaultObjectives()), testing::ExitedWithCode(2),
              R"(metric "taken" is already registered)");
}

}  // namespace
}  // namespace ostrim::metrics
