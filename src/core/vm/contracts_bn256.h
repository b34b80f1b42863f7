#pragma once
// The BN254 precompiles (EIP-196, EIP-197): 0x06 G1 addition, 0x07 G1 scalar multiplication and
// 0x08 the pairing check, each at Byzantium prices and at the EIP-1108 prices of Istanbul on.
// Bad input is an error with no output.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "core/vm/contracts.h"

namespace ostrim::vm {

// Inputs are read as if extended with zero bytes; bytes past the fields read are ignored.
Result<std::vector<std::uint8_t>> runBn256Add(std::span<const std::uint8_t> input);
Result<std::vector<std::uint8_t>> runBn256ScalarMul(std::span<const std::uint8_t> input);
// Whole 192-byte chunks of a G1 point and a G2 point; 32 bytes, 1 when the product of the
// pairings is one, else 0.
Result<std::vector<std::uint8_t>> runBn256Pairing(std::span<const std::uint8_t> input);

class bn256AddByzantium final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

class bn256AddIstanbul final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

class bn256ScalarMulByzantium final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

class bn256ScalarMulIstanbul final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

// 100000 + 80000 per whole 192-byte chunk, whether or not the length is a multiple of 192.
class bn256PairingByzantium final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

// 45000 + 34000 per whole 192-byte chunk.
class bn256PairingIstanbul final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

}  // namespace ostrim::vm
