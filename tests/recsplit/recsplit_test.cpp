#include <gtest/gtest.h>

#include "recsplit/recsplit.h"

namespace ostrim::recsplit {
namespace {

TEST(RecsplitValues, NegLogGoldenRatioToTheLastBit) {
  // Index files built elsewhere depend on this exact double.
  EXPECT_EQ(negLogGoldenRatio(), -0.48121182505960347);
  EXPECT_EQ(ErrDuplicateKey().message(), "duplicate key");
}

}  // namespace
}  // namespace ostrim::recsplit
