#pragma once
// ECDSA signature checks and public-key recovery for transactions and the recovery precompile.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "common/u256/int.h"

namespace ostrim::crypto {

// Whether v, r and s can form a valid signature: r and s in [1, N), v 0 or 1, and with homestead
// s at most N/2 (the bound that keeps signatures from being re-shaped).
bool ValidateSignatureValues(std::uint8_t v, const u256::Int& r, const u256::Int& s,
                             bool homestead);

// The uncompressed 65-byte key (0x04 || X || Y) that signed the 32-byte hash with the 65-byte
// R || S || recovery id signature; the errors are those of secp256k1's RecoverPubkeyWithContext.
Result<std::vector<std::uint8_t>> Ecrecover(std::span<const std::uint8_t> hash,
                                            std::span<const std::uint8_t> sig);

}  // namespace ostrim::crypto
