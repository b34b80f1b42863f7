#pragma once
// Hashes the commitment computation starts from.

#include <array>
#include <cstdint>
#include <vector>

namespace ostrim::commitment {

// Keccak-256 of the RLP encoding of an empty string: the root of an empty trie.
const std::vector<std::uint8_t>& EmptyRootHash();
// Keccak-256 of no bytes: the code hash of an account without code.
const std::vector<std::uint8_t>& EmptyCodeHash();
// The same two as fixed-size arrays.
const std::array<std::uint8_t, 32>& EmptyRootHashArray();
const std::array<std::uint8_t, 32>& EmptyCodeHashArray();

// Decodes the four in the order above. Idempotent.
void init();

}  // namespace ostrim::commitment
