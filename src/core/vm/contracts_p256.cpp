/*
 * Verifies one P-256 signature from a fixed 160-byte input at a flat gas price, returning a
 * 32-byte big-endian 1 when it holds.
 */
#include "core/vm/contracts_p256.h"

#include "common/math/bigint.h"
#include "crypto/secp256r1/secp256r1.h"

namespace ostrim::vm {

namespace {
constexpr std::uint64_t kP256VerifyGas = 3450;
constexpr std::size_t kP256VerifyInputLength = 160;
}  // namespace

std::uint64_t p256Verify::RequiredGas(std::span<const std::uint8_t>) const {
  return kP256VerifyGas;
}

Result<std::vector<std::uint8_t>> p256Verify::Run(std::span<const std::uint8_t> input) const {
  if (input.size() != kP256VerifyInputLength) return std::vector<std::uint8_t>{};
  // Input splits into five 32-byte words; word(4) covers bytes 128 to 159, which the length check
  // guarantees.
  auto word = [&](std::size_t i) { return math::BigInt::FromBytes(input.subspan(32 * i, 32)); };
  if (!secp256r1::Verify(input.first(32), word(1), word(2), word(3), word(4))) {
    return std::vector<std::uint8_t>{};
  }
  std::vector<std::uint8_t> out(32, 0);
  out[31] = 1;
  return out;
}

}  // namespace ostrim::vm
