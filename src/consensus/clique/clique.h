#pragma once
// The proof-of-authority engine's fixed values (EIP-225): the nonces a signer votes with, the
// uncle hash every block carries, and the two block difficulties.

#include <cstdint>
#include <vector>

#include "common/hash.h"
#include "common/math/bigint.h"

namespace ostrim::consensus::clique {

// The header nonce that votes to add a signer: eight bytes with every bit set.
const std::vector<std::uint8_t>& NonceAuth();
// The header nonce that votes to remove a signer: eight zero bytes.
const std::vector<std::uint8_t>& NonceDrop();
// The hash of an empty uncle list: clique blocks never have uncles.
const common::Hash& cliqueUncleHash();
// The difficulty of a block sealed by the in-turn signer (2) and by any other signer (1).
const math::BigInt& DiffInTurn();
const math::BigInt& DiffNoTurn();

// Makes the values; idempotent and thread-safe. Each is also made on first use.
void init();

}  // namespace ostrim::consensus::clique
