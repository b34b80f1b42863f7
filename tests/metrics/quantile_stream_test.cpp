/*
 * Checks the approximate quantiles of TargetedQuantileStream against exact ranks taken from a
 * sorted copy of the same data. Generators supply values of different shapes, checkStream feeds
 * them in sorted batches, and withinRankError judges each answer by its rank, not by its distance
 * from the true value. Further tests cover the memory held, the empty and reset states, and
 * targets at quantiles 0 and 1. Random engines have fixed seeds, so a failing run can be repeated.
 */
#include "metrics/quantile_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace ostrim::metrics::client {
namespace {

const std::vector<QuantileTarget> kTargets{{0.5, 0.05}, {0.9, 0.01}, {0.97, 0.003}, {0.99, 0.001}};

// Whether v can stand at a rank within epsilon*n of quantile*n among the n sorted values: the
// ranks v occupies (1-based, ties included) must meet the window [(q-e)n, (q+e)n].
::testing::AssertionResult withinRankError(const std::vector<double>& sorted, double v,
                                           const QuantileTarget& t) {
  const double n = static_cast<double>(sorted.size());
  // For n=1000 and the target {0.5, 0.05} the window is ranks 450 to 550. The 1e-9 absorbs
  // rounding in the products, which could otherwise push a whole-number bound one rank inwards.
  const double lo = std::ceil(t.quantile * n - t.epsilon * n - 1e-9);
  const double hi = std::floor(t.quantile * n + t.epsilon * n + 1e-9);
  // below counts the values smaller than v and upTo those not greater, so v occupies ranks below+1
  // to upTo. In {1, 7, 7, 9} the value 7 gives 1 and 3, hence ranks 2 to 3. A number absent from
  // the data gives two equal counts and fails.
  const auto below = std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin();
  const auto upTo = std::upper_bound(sorted.begin(), sorted.end(), v) - sorted.begin();
  if (upTo > below && std::max<double>(static_cast<double>(below) + 1, lo) <=
                          std::min<double>(static_cast<double>(upTo), hi)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "q=" << t.quantile << " e=" << t.epsilon << ": answer " << v << " has ranks "
         << below + 1 << ".." << upTo << ", window " << lo << ".." << hi << " of n=" << n;
}

// next receives the index and the total length, so ordered shapes need no state of their own:
// descending runs from n down to 1. The random shapes draw from the engine passed in.
struct Generator {
  std::string name;
  std::function<double(std::mt19937_64&, std::size_t i, std::size_t n)> next;
};

std::vector<Generator> generators() {
  return {
      {"uniform", [](std::mt19937_64& r, std::size_t,
                     std::size_t) { return std::uniform_real_distribution<double>(0, 1000)(r); }},
      {"normal", [](std::mt19937_64& r, std::size_t,
                    std::size_t) { return std::normal_distribution<double>(50, 10)(r); }},
      {"exponential", [](std::mt19937_64& r, std::size_t,
                         std::size_t) { return std::exponential_distribution<double>(0.01)(r); }},
      {"ascending", [](std::mt19937_64&, std::size_t i, std::size_t) { return double(i); }},
      {"descending", [](std::mt19937_64&, std::size_t i, std::size_t n) { return double(n - i); }},
      {"few distinct",
       [](std::mt19937_64& r, std::size_t, std::size_t) {
         return double(std::uniform_int_distribution<int>(0, 6)(r));
       }},
      {"one value", [](std::mt19937_64&, std::size_t, std::size_t) { return 7.0; }},
      {"sawtooth", [](std::mt19937_64&, std::size_t i, std::size_t) { return double(i % 1000); }},
      {"two clusters",
       [](std::mt19937_64& r, std::size_t, std::size_t) {
         return std::bernoulli_distribution(0.95)(r) ? 1.0 : 1e9;
       }},
  };
}

// n must be at least 4, because n / 4 is used as a divisor below.
void checkStream(const Generator& gen, std::size_t n, std::size_t batch, std::uint64_t seed) {
  SCOPED_TRACE(gen.name + " n=" + std::to_string(n) + " batch=" + std::to_string(batch));
  std::mt19937_64 rng(seed);
  TargetedQuantileStream stream(kTargets);
  std::vector<double> all;
  std::vector<double> buf;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = gen.next(rng, i, n);
    all.push_back(v);
    buf.push_back(v);
    // The second condition flushes the last, shorter batch: 20000 values in batches of 37 leave 20
    // over. Without it the final count would fall short of n.
    if (buf.size() == batch || i + 1 == n) {
      // InsertSorted takes its batch in ascending order, so the buffer is sorted before it is
      // handed over. The rank check sits inside this block because only after a flush do the
      // stream and all hold the same values.
      std::sort(buf.begin(), buf.end());
      stream.InsertSorted(buf);
      buf.clear();
      // Check along the way, not only at the end: the bound holds at every length.
      if ((i + 1) % (n / 4) == 0 || i + 1 == n) {
        std::vector<double> sorted = all;
        std::sort(sorted.begin(), sorted.end());
        for (const QuantileTarget& t : kTargets) {
          EXPECT_TRUE(withinRankError(sorted, stream.Query(t.quantile), t)) << "after " << i + 1;
        }
      }
    }
  }
  EXPECT_EQ(stream.Count(), n);
}

TEST(TargetedQuantileStream, AnswersEveryTargetWithinItsRankError) {
  std::uint64_t seed = 1;
  for (const Generator& gen : generators()) {
    // The three runs use large batches, single values and a batch size that does not divide the
    // length. Each run takes its own seed.
    checkStream(gen, 40000, 500, seed++);
    checkStream(gen, 3000, 1, seed++);
    checkStream(gen, 20000, 37, seed++);
  }
}

TEST(TargetedQuantileStream, KeepsFarFewerTuplesThanValues) {
  TargetedQuantileStream stream(kTargets);
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> dist(0, 1);
  std::vector<double> buf;
  std::size_t most = 0;
  for (int b = 0; b < 1000; ++b) {
    buf.clear();
    for (int i = 0; i < 500; ++i) buf.push_back(dist(rng));
    std::sort(buf.begin(), buf.end());
    stream.InsertSorted(buf);
    // The peak is tracked after each batch, since the tuple count at the end alone could hide an
    // earlier high point.
    most = std::max(most, stream.TupleCount());
  }
  EXPECT_EQ(stream.Count(), 500000u);
  // 500k values in well under 1% of the space; the bound grows only with log(epsilon*n).
  EXPECT_LT(most, 3000u);
}

TEST(TargetedQuantileStream, EmptyAndResetAnswerNaN) {
  TargetedQuantileStream stream(kTargets);
  EXPECT_TRUE(std::isnan(stream.Query(0.5)));
  stream.Insert(3);
  // With a single value held, both quantiles must return it.
  EXPECT_EQ(stream.Query(0.5), 3);
  EXPECT_EQ(stream.Query(0.99), 3);
  stream.Reset();
  EXPECT_EQ(stream.Count(), 0u);
  EXPECT_TRUE(std::isnan(stream.Query(0.5)));
}

TEST(TargetedQuantileStream, HonoursTargetsAtTheEnds) {
  // At 20000 values the target {0, 0.01} gives a window of -200 to 200, which withinRankError
  // narrows to the ranks that exist, 1 to 200. Likewise {1, 0.002} leaves ranks 19960 to 20000.
  const std::vector<QuantileTarget> targets{{0, 0.01}, {1, 0.002}, {0.5, 0.05}};
  TargetedQuantileStream stream(targets);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(-5, 5);
  std::vector<double> all;
  for (int i = 0; i < 20000; ++i) {
    all.push_back(dist(rng));
    stream.Insert(all.back());
  }
  std::sort(all.begin(), all.end());
  for (const QuantileTarget& t : targets) {
    EXPECT_TRUE(withinRankError(all, stream.Query(t.quantile), t));
  }
}

}  // namespace
}  // namespace ostrim::metrics::client
