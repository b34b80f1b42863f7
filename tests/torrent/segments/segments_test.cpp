/*
 * Maps an extent onto consecutive segments and checks which segment parts come back, in which
 * order and with what result. One helper builds an index from lengths and collects the reported
 * parts for a table of cases, while the scan without an index is tested apart because it treats a
 * leading empty segment differently.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "torrent/segments/segments.h"

namespace torrent::segments {
namespace {

using Found = std::vector<std::pair<int, Extent>>;

// A negative stopAfter never stops the walk. Otherwise the callback returns false at that many
// parts, and Locate still returns true: a walk stopped by its caller is not a failed one.
std::pair<bool, Found> locate(std::vector<std::int64_t> lengths, Extent e, int stopAfter = -1) {
  const Index idx = NewIndex(lengths);
  Found found;
  const bool ok = idx.Locate(e, [&](int i, Extent part) {
    found.emplace_back(i, part);
    return stopAfter < 0 || static_cast<int>(found.size()) < stopAfter;
  });
  return {ok, found};
}

TEST(Index, NewIndexLaysSegmentsEndToEnd) {
  const std::vector<std::int64_t> lengths{3, 0, 4};
  EXPECT_EQ(NewIndex(lengths).Segments(), (std::vector<Extent>{{0, 3}, {3, 0}, {3, 4}}));
}

TEST(Index, Locate) {
  struct Case {
    std::vector<std::int64_t> lengths;
    Extent needle;
    int stopAfter;
    bool ok;
    Found want;
  };
  // Parts are relative to their own segment: {5, 10} over lengths 10, 0, 10 takes 5 from segment
  // 0, nothing from segment 1 and 5 from segment 2. A needle running past the end reports what
  // exists and then gives false.
  const std::vector<Case> cases{
      {{10, 0, 10}, {5, 10}, -1, true, {{0, {5, 5}}, {1, {0, 0}}, {2, {0, 5}}}},
      {{10, 10}, {20, 1}, -1, false, {}},
      {{10, 10}, {15, 10}, -1, false, {{1, {5, 5}}}},
      {{10, 10}, {0, 20}, 1, true, {{0, {0, 10}}}},
      {{10, 0, 10}, {10, 5}, -1, true, {{2, {0, 5}}}},
      // Bisection skips an empty segment at the needle's start; Scan alone reports it.
      {{0, 4}, {0, 2}, -1, true, {{1, {0, 2}}}},
  };
  for (const Case& c : cases) {
    auto [ok, found] = locate(c.lengths, c.needle, c.stopAfter);
    EXPECT_EQ(ok, c.ok) << c.needle.Start << "+" << c.needle.Length;
    EXPECT_EQ(found, c.want) << c.needle.Start << "+" << c.needle.Length;
  }
}

TEST(Scan, ReportsEmptySegmentAtTheStart) {
  const std::vector<std::int64_t> lengths{0, 4};
  Found found;
  EXPECT_TRUE(Scan(LengthsOf(lengths), {0, 2}, [&](int i, Extent e) {
    found.emplace_back(i, e);
    return true;
  }));
  EXPECT_EQ(found, (Found{{0, {0, 0}}, {1, {0, 2}}}));
}

}  // namespace
}  // namespace torrent::segments
