#include "consensus/merge/merge.h"

#include <gtest/gtest.h>

#include "common/big.h"

namespace ostrim::consensus::merge {
namespace {

TEST(MergeValues, PosBlockDifficultyIsTheSharedZero) {
  init();
  EXPECT_TRUE(PosBlockDifficulty().IsZero());
  // The same object, not a copy: nobody may change it.
  EXPECT_EQ(&PosBlockDifficulty(), &common::BigInt0());
}

}  // namespace
}  // namespace ostrim::consensus::merge
