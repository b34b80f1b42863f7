/*
 * Declares a stateless contract that the common precompile dispatch can price and run like the
 * others.
 */
#pragma once
// 0x0a: EIP-4844 point evaluation.

#include "core/vm/contracts.h"

namespace ostrim::vm {

class pointEvaluation final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

}  // namespace ostrim::vm
