#pragma once
// Hashes every chain needs, made once at start (init) or on first use, read-only afterwards.

#include "common/hash.h"

namespace ostrim::types {

// The root of an empty trie: the Keccak-256 of the byte 0x80.
const common::Hash& EmptyTrieRootHash();
// The hash of an empty list of uncle headers: the Keccak-256 of the byte 0xC0.
const common::Hash& EmptyUncleListHash();
// The Keccak-256 of empty input (the hash of empty contract code).
const common::Hash& EmptyInputKeccak();

// Computes the three hashes with the RLP encoder and a pooled hasher and makes
// ErrTransactionParse from the RLP parse error, so it runs after the RLP codec's and the hasher
// pools' start-up; idempotent and thread-safe.
void init();

}  // namespace ostrim::types
