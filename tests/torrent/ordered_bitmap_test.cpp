/*
 * Checks range walks and counts over roaring bitmaps, and a set that remembers insertion order. A
 * helper fills a bitmap, points an iterator at it and collects what the range walk reports, so a
 * case reads as members, start, end and expected gaps. The later tests take one container through
 * adds, removals and walks, so their expectations depend on the steps before.
 */
#include <gtest/gtest.h>

#include <vector>

#include "torrent/ordered_bitmap.h"

namespace torrent {
namespace {

using Bitmap = typed_roaring::Bitmap<std::uint32_t>;

std::vector<std::uint32_t> unset(std::vector<std::uint32_t> members, std::uint32_t start, std::uint32_t end) {
  Bitmap bm;
  for (auto m : members) bm.Add(m);
  auto it = bm.IteratorType();
  it.Initialize(bm);
  std::vector<std::uint32_t> got;
  iterBitmapUnsetInRange(it, start, end, [&](std::uint32_t v) { got.push_back(v); });
  return got;
}

TEST(IterBitmapUnsetInRange, Cases) {
  EXPECT_EQ(unset({1, 2}, 0, 4), (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(unset({}, 0, 4), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(unset({0, 1, 2, 3}, 0, 4), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(unset({1, 4, 9}, 0, 4), (std::vector<std::uint32_t>{0, 2, 3}));
  // The range is half open: from 4 to 8 the members 5 and 7 leave 4 and 6, and member 1 below the
  // start changes nothing.
  EXPECT_EQ(unset({1, 5, 7}, 4, 8), (std::vector<std::uint32_t>{4, 6}));
}

TEST(RoaringBitmapRangeCardinality, Cases) {
  Bitmap bm;
  for (auto m : {1u, 2u, 5u}) bm.Add(m);
  EXPECT_EQ(roaringBitmapRangeCardinality(bm, 0, 4), 2u);
  EXPECT_EQ(roaringBitmapRangeCardinality(bm, 2, 6), 2u);
}

TEST(OrderedBitmap, KeepsInsertionOrder) {
  orderedBitmap<std::uint32_t> ob;
  for (auto v : {7u, 3u, 5u}) ob.Add(v);
  EXPECT_TRUE(ob.CheckedRemove(3));
  EXPECT_FALSE(ob.CheckedRemove(3));
  std::vector<std::uint32_t> order, snapshot;
  ob.Iterate([&](std::uint32_t v) { return order.push_back(v), true; });
  ob.IterateSnapshot([&](std::uint32_t v) {
    snapshot.push_back(v);
    ob.CheckedRemove(v);  // changing the set while walking the snapshot
    return true;
  });
  EXPECT_EQ(order, (std::vector<std::uint32_t>{7, 5}));
  // The snapshot runs in ascending order, unlike Iterate, which gave 7 first.
  EXPECT_EQ(snapshot, (std::vector<std::uint32_t>{5, 7}));
  EXPECT_TRUE(ob.IsEmpty());
  // The second 7 neither adds a member nor moves the first one.
  for (auto v : {7u, 3u, 7u}) ob.Add(v);
  EXPECT_EQ(ob.GetCardinality(), 2u);
  order.clear();
  ob.Iterate([&](std::uint32_t v) { return order.push_back(v), true; });
  EXPECT_EQ(order, (std::vector<std::uint32_t>{7, 3}));
  EXPECT_EQ(ob.Rank(5), 1u);
}

TEST(TypedBitmap, CheckedOperationsAndEarlyStop) {
  typed_roaring::Bitmap<int> bm;
  EXPECT_TRUE(bm.CheckedAdd(4));
  EXPECT_FALSE(bm.CheckedAdd(4));
  bm.Add(9);
  const auto copy = bm.Clone();
  EXPECT_TRUE(bm.CheckedRemove(4));
  EXPECT_TRUE(copy.Contains(4));
  std::vector<int> seen;
  // Returning false stops the walk, so 9 is not seen.
  copy.Iterate([&](int v) { return seen.push_back(v), false; });
  EXPECT_EQ(seen, std::vector<int>{4});
}

}  // namespace
}  // namespace torrent
