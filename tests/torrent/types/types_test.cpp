#include <gtest/gtest.h>

#include "torrent/types/types.h"

namespace torrent::types {
namespace {

TEST(PiecePriority, Raise) {
  PiecePriority p = PiecePriorityNormal;
  EXPECT_TRUE(Raise(p, PiecePriorityReadahead));
  EXPECT_EQ(p, PiecePriorityReadahead);
  EXPECT_FALSE(Raise(p, PiecePriorityReadahead));
  EXPECT_FALSE(Raise(p, PiecePriorityNormal));
  EXPECT_EQ(p, PiecePriorityReadahead);
  EXPECT_EQ(BitmapPriority(PiecePriorityNow), -5);
}

}  // namespace
}  // namespace torrent::types
