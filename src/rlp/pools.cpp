#include "rlp/pools.h"

#include <new>

#include "rlp/stream.h"

namespace ostrim::rlp {

namespace {

// Never destroyed, so that buffers handed back while the process exits still find their pool.
template <class T>
class Immortal {
 public:
  template <class... A>
  explicit Immortal(A&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<A>(args)...);
  }
  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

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
