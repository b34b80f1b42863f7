#pragma once
// 0x100: ECDSA verification over P-256. Any unusable input gives empty output, never an error.

#include "core/vm/contracts.h"

namespace ostrim::vm {

class p256Verify final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

}  // namespace ostrim::vm
