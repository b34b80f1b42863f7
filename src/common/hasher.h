#pragma once
// Pooled Keccak-256 hashers for one-off digests.

#include "base/error.h"
#include "common/hash.h"
#include "crypto/cryptopool/keccak.h"
#include "crypto/cryptopool/pool.h"

namespace ostrim::common {

struct Hasher {
  crypto::cryptopool::LegacyKeccak256 Sha;
};

using HasherHandle = crypto::cryptopool::PoolHandle<Hasher>;

// A reset Hasher from the pool; it goes back when the handle is destroyed or given to
// ReturnHasherToPool.
HasherHandle NewHasher();
void ReturnHasherToPool(HasherHandle h);

// Keccak-256 of data; on a hasher failure the zero hash and the error.
Result<Hash> HashData(std::span<const std::uint8_t> data);

}  // namespace ostrim::common
