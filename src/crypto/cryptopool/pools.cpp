/*
 * Keeps two separate hasher pools built by the same factory, each created on first use or ahead of
 * time by init. Both public getters go through take.
 */
#include "crypto/cryptopool/pools.h"

namespace ostrim::crypto::cryptopool {

namespace {

std::unique_ptr<LegacyKeccak256> makeKeccak() { return std::make_unique<LegacyKeccak256>(); }

Pool<LegacyKeccak256>& keccakPool() {
  static Immortal<Pool<LegacyKeccak256>> pool(makeKeccak);
  return pool.get();
}

Pool<LegacyKeccak256>& libKeccakPool() {
  static Immortal<Pool<LegacyKeccak256>> pool(makeKeccak);
  return pool.get();
}

KeccakHandle take(Pool<LegacyKeccak256>& pool) {
  KeccakHandle h = pool.Get();
  // A pooled hasher may still hold its last user's input or be squeezing, when Write would fail.
  h->Reset();
  return h;
}

}  // namespace

KeccakHandle NewLegacyKeccak256() { return take(keccakPool()); }

KeccakHandle GetLegacyKeccak256() { return take(libKeccakPool()); }

void init() {
  (void)keccakPool();
  (void)libKeccakPool();
}

}  // namespace ostrim::crypto::cryptopool
