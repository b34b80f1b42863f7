#pragma once
// The process-wide pools of legacy Keccak-256 hashers.

#include "crypto/cryptopool/keccak.h"
#include "crypto/cryptopool/pool.h"

namespace ostrim::crypto::cryptopool {

using KeccakHandle = PoolHandle<LegacyKeccak256>;

// A reset hasher from the node's pool; it returns there when the handle goes.
KeccakHandle NewLegacyKeccak256();

// A reset hasher from the library's pool (used by the address checksum).
KeccakHandle GetLegacyKeccak256();

// Makes both pools; idempotent and thread-safe.
void init();

}  // namespace ostrim::crypto::cryptopool
