#pragma once
// Precompiled contracts: native functions run in place of code for calls to reserved addresses,
// the one dispatch that charges their gas, and the contracts at 0x01–0x05 and 0x09.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "common/math/bigint.h"
#include "core/vm/evm.h"

namespace ostrim::vm {

// Contracts keep no state between calls and are immutable after start, so any number of threads
// may run them at once.
class PrecompiledContract {
 public:
  virtual ~PrecompiledContract() = default;
  // Never fails: a malformed input still gets a price (possibly 0) and Run reports it.
  virtual std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const = 0;
  virtual Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const = 0;
};

// Charges the contract's gas out of suppliedGas and runs it. Too little gas gives ErrOutOfGas
// with nothing left and nothing run; Run's output and error come back unchanged with the gas
// left after the charge.
PrecompileResult RunPrecompiledContract(const PrecompiledContract& p,
                                        std::span<const std::uint8_t> input,
                                        std::uint64_t suppliedGas);

// 0x01: the address that signed a hash; empty output for any unusable signature.
class ecrecover final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

// 0x02: SHA-256 of the input.
class sha256hash final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

// 0x03: RIPEMD-160 of the input, left-padded to 32 bytes.
class ripemd160hash final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

// 0x04: the input itself.
class dataCopy final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

// 0x05: base^exp mod mod over big-endian operands of declared lengths, priced by EIP-198 or, with
// eip2565, by EIP-2565.
class bigModExp final : public PrecompiledContract {
 public:
  explicit bigModExp(bool eip2565) : eip2565(eip2565) {}
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  // Allocates no more than the input and the modulus, whatever the declared lengths, so that no
  // input exhausts memory even when run directly with unlimited gas: a modulus longer than
  // kMaxModExpModulusLength, a length word above 64 bits and wrapping offsets give
  // errModExpTooLarge. Nothing refused costs less than millions of blocks' gas.
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;

  const bool eip2565;
};

// "modexp: operand lengths beyond any gas limit".
const Error& errModExpTooLarge();

// A modulus this long costs at least 9.4e13 gas (5.6e13 before EIP-2565), millions of blocks'
// worth; beyond it the modulus and the result would be allocations no caller can really pay for.
inline constexpr std::uint64_t kMaxModExpModulusLength = std::uint64_t{1} << 27;

// EIP-198's multiplication complexity of an x-byte operand (x^2 / 4 and x^2 / 16 round down).
math::BigInt modexpMultComplexity(const math::BigInt& x);

// 0x09: the BLAKE2b compression function F with the caller's round count.
class blake2F final : public PrecompiledContract {
 public:
  std::uint64_t RequiredGas(std::span<const std::uint8_t> input) const override;
  Result<std::vector<std::uint8_t>> Run(std::span<const std::uint8_t> input) const override;
};

}  // namespace ostrim::vm
