#pragma once
// Test tooling: the root hash of a Merkle-Patricia trie built in one pass over sorted keys, the
// state root of a genesis allocation (secure trie of accounts, each with its storage trie), and
// the genesis block header a node builds from a Genesis record.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "base/error.h"
#include "common/hash.h"
#include "types/genesis.h"
#include "types/header.h"

namespace ostrim::core::testing {

using Bytes = std::vector<std::uint8_t>;

// RLP of a byte string, of a list of encoded items, and of an unsigned integer.
Bytes RlpString(std::span<const std::uint8_t> s);
Bytes RlpList(const std::vector<Bytes>& items);
Bytes RlpUint(std::uint64_t v);

// The root of the trie holding every key with its value; empty values are absent keys.
common::Hash TrieRoot(const std::map<Bytes, Bytes>& entries);

// The same with every key replaced by its Keccak-256 (the secure trie of account state).
common::Hash SecureTrieRoot(const std::map<Bytes, Bytes>& entries);

// The state root of an allocation. An account with constructor code cannot be placed without
// running it, which is an error.
Result<common::Hash> GenesisStateRoot(const ostrim::types::GenesisAlloc& alloc);

// The genesis header of g with the given state root: empty uncle, transaction and receipt
// roots, and the initial base fee when London is active at block 0 and g sets none.
ostrim::types::Header GenesisHeader(const ostrim::types::Genesis& g, const common::Hash& stateRoot);

}  // namespace ostrim::core::testing
