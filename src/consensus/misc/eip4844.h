#pragma once
// The blob base fee of EIP-4844 in 256-bit arithmetic, every overflow reported.

#include <cstdint>

#include "base/error.h"
#include "chain/config.h"
#include "common/u256/int.h"

namespace ostrim::consensus::misc {

// factor * e^(numerator / denominator), approximated by the EIP's Taylor loop.
Result<u256::Int> FakeExponential(const u256::Int& factor, const u256::Int& denominator,
                                  std::uint64_t numerator);

// The blob base fee for a block with the given excess blob gas; config may be null (defaults).
Result<u256::Int> GetBlobGasPrice(const chain::Config* config, std::uint64_t excessBlobGas);

}  // namespace ostrim::consensus::misc
