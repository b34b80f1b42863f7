/*
 * Checks the blob gas price and the integer exponential behind it, which approximates factor *
 * e^(numerator / denominator). Prices are tested with default and configured parameters, then the
 * exponential is driven into its overflow reports.
 */
#include "consensus/misc/eip4844.h"

#include <gtest/gtest.h>

namespace ostrim::consensus::misc {
namespace {

using u256::Int;

TEST(BlobGasPrice, Defaults) {
  EXPECT_EQ(*GetBlobGasPrice(nullptr, 0), Int(1));
  EXPECT_EQ(*GetBlobGasPrice(nullptr, 3338477), Int(2));  // e^1, rounded down
  EXPECT_EQ(*GetBlobGasPrice(nullptr, 10 * 3338477), Int(22026));  // e^10 = 22026.47
  chain::Config absent;  // a configuration without the fields means the defaults too
  EXPECT_EQ(*GetBlobGasPrice(&absent, 3338477), Int(2));
}

TEST(BlobGasPrice, ChainParameters) {
  chain::Config c;
  c.MinBlobGasPrice = 1000;
  c.BlobGasPriceUpdateFraction = 1000;
  EXPECT_EQ(*GetBlobGasPrice(&c, 0), Int(1000));
  // 1000 * e^(1000 / 1000) = 2718.28, rounded down.
  EXPECT_EQ(*GetBlobGasPrice(&c, 1000), Int(2718));
  c.BlobGasPriceUpdateFraction = 0;
  // A zero update fraction gives a price of zero, not an error.
  EXPECT_EQ(*GetBlobGasPrice(&c, 5), Int(0));
}

TEST(FakeExponential, Overflows) {
  const Int top(0x8000000000000000ull, 0, 0, 0);
  // 2^255 * 2 is 2^256, so the first multiplication already overflows.
  Result<Int> r = FakeExponential(top, Int(2), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "FakeExponential: overflow in MulOverflow(factor=57896044618658097711785492504343953926634"
            "992332820282019728792003956564819968, denom=2)");
  // With a numerator of 2^63 the fourth term is 2^252 / 24, which fits; the next, 2^315 / 120,
  // does not, hence divisor=5 in the message.
  r = FakeExponential(Int(1), Int(1), std::uint64_t{1} << 63);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "FakeExponential: overflow in MulDivOverflow(numeratorAccum=3015418990555109255822161067"
            "93458093367890585066772302185318844017535877120, numerator=9223372036854775808, "
            "divisor=5)");
  // An accumulator of 2^255 or more ends the sum as zero would, without a report.
  r = FakeExponential(top, Int(1), 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Int());
}

}  // namespace
}  // namespace ostrim::consensus::misc
