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

// The six contract types differ only in price: base, plus perPair for every whole 192 bytes of
// input (whether or not the length is a multiple of 192).
template <Result<std::vector<std::uint8_t>> (*run)(std::span<const std::uint8_t>), std::uint64_t base,
          std::uint64_t perPair = 0>
class bn256Contract final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override {
    return base + perPair * static_cast<std::uint64_t>(input.size() / 192);
  }
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override { return run(input); }
};

using bn256AddByzantium = bn256Contract<runBn256Add, 500>;
using bn256AddIstanbul = bn256Contract<runBn256Add, 150>;
using bn256ScalarMulByzantium = bn256Contract<runBn256ScalarMul, 40000>;
using bn256ScalarMulIstanbul = bn256Contract<runBn256ScalarMul, 6000>;
using bn256PairingByzantium = bn256Contract<runBn256Pairing, 100000, 80000>;
using bn256PairingIstanbul = bn256Contract<runBn256Pairing, 45000, 34000>;

}  // namespace ostrim::vm
