#pragma once
// Test tooling: the post-state checks of the state tests.

#include <span>

#include "common/hash.h"
#include "core/types/log.h"
#include "memory_state.h"

namespace ostrim::vm::testing {

// The root of the secure trie of RLP accounts [nonce, balance, storage root, code hash].
common::Hash StateRoot(const MemoryState& state);

// Keccak-256 of the RLP list of the logs, each [address, [topics], data].
common::Hash LogsHash(std::span<const types::Log> logs);

}  // namespace ostrim::vm::testing
