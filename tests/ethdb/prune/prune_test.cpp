/*
 * Checks how a prune distance turns into the block to prune to, and that the default mode prunes
 * nothing.
 */
#include "ethdb/prune/prune.h"

#include <gtest/gtest.h>

namespace ostrim::ethdb::prune {
namespace {

TEST(Distance, PruneTo) {
  struct Case {
    std::uint64_t distance, head, want;
  };
  // The result is head minus distance, 100 - 90 = 10, and stays at 0 while the head is not beyond
  // the distance.
  const Case cases[] = {
      {90, 100, 10}, {90, 50, 0}, {90, 90, 0}, {90, 91, 1}, {1, UINT64_MAX, UINT64_MAX - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Distance(c.distance).PruneTo(c.head), c.want) << c.distance << " " << c.head;
  }
}

// The largest value means "keep everything", and a default-constructed distance is disabled too.
TEST(Distance, OnlyTheMaximumIsDisabled) {
  EXPECT_FALSE(Distance().Enabled());
  EXPECT_FALSE(Distance(UINT64_MAX).Enabled());
  EXPECT_TRUE(Distance(UINT64_MAX - 1).Enabled());
  EXPECT_TRUE(Distance(90).Enabled());
}

// A distance of 0 counts as not set and ends the process with code 2.
TEST(DistanceDeathTest, AnUnsetDistanceHasNoPrunePoint) {
  EXPECT_EXIT(Distance(0).PruneTo(100), testing::ExitedWithCode(2),
              "^pruning distance were not set\n$");
}

TEST(Mode, DefaultKeepsEverything) {
  const Mode& m = DefaultMode();
  EXPECT_TRUE(m.Initialised);
  for (const auto& amount : {m.History, m.Receipts, m.TxIndex, m.CallTraces}) {
    ASSERT_TRUE(amount);
    EXPECT_FALSE(amount->Enabled());
    EXPECT_EQ(amount->toValue(), UINT64_MAX);
  }
}

}  // namespace
}  // namespace ostrim::ethdb::prune
