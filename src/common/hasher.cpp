/*
 * Computes one-off digests on recycled hashers. HashData borrows one through NewHasher, writes the
 * data and reads the digest, and the handle gives the hasher back on the error returns too.
 */
#include "common/hasher.h"

#include "common/init.h"

namespace ostrim::common {

namespace {

std::unique_ptr<Hasher> makeHasher() { return std::make_unique<Hasher>(); }

crypto::cryptopool::Pool<Hasher>& hasherPool() {
  static crypto::cryptopool::Immortal<crypto::cryptopool::Pool<Hasher>> pool(makeHasher);
  return pool.get();
}

}  // namespace

HasherHandle NewHasher() {
  HasherHandle h = hasherPool().Get();
  // A recycled hasher may still hold what its previous user wrote, so the reset has to precede the
  // first write.
  h->Sha.Reset();
  return h;
}

void ReturnHasherToPool(HasherHandle h) { h.release(); }

Result<Hash> HashData(std::span<const std::uint8_t> data) {
  HasherHandle h = NewHasher();
  if (Result<std::size_t> n = h->Sha.Write(data); !n) return std::unexpected(n.error());
  Hash out;
  if (Result<std::size_t> n = h->Sha.Read(std::span(out.data(), out.size())); !n) {
    return std::unexpected(n.error());
  }
  return out;
}

void initHasherPool() { (void)hasherPool(); }

}  // namespace ostrim::common
