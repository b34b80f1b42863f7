#pragma once
// Settings of the gas-price oracle, which suggests a gas price from recent blocks.

#include <cstdint>
#include <memory>

#include "common/math/bigint.h"

namespace ostrim::eth::gasprice::gaspricecfg {

// A shared, never-changed big integer; null means unset.
using BigPtr = std::shared_ptr<const math::BigInt>;

struct Config {
  std::int64_t Blocks = 0;
  std::int64_t Percentile = 0;
  std::int64_t MaxHeaderHistory = 0;
  std::int64_t MaxBlockHistory = 0;
  BigPtr Default;
  BigPtr MaxPrice;
  BigPtr IgnorePrice;
};

// 2 wei: transactions priced at or below it are left out of the estimate.
const BigPtr& DefaultIgnorePrice();
// 500 gwei: the highest price the oracle suggests.
const BigPtr& DefaultMaxPrice();

// Makes the defaults, the ignore price first. Idempotent.
void init();

}  // namespace ostrim::eth::gasprice::gaspricecfg
