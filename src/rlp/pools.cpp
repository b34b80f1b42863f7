/*
 * Builds each pool on the first call of its accessor and hands every later caller that same pool.
 */
#include "rlp/pools.h"

#include "base/immortal.h"
#include "rlp/stream.h"

namespace ostrim::rlp {

namespace {

constexpr std::size_t kMaxIdle = 64;

}  // namespace

Pool<EncBuffer>& encBufferPool() {
  static Immortal<Pool<EncBuffer>> pool(kMaxIdle);
  return pool.get();
}

Pool<Stream>& decodeStreamPool() {
  static Immortal<Pool<Stream>> pool(kMaxIdle);
  return pool.get();
}

}  // namespace ostrim::rlp
