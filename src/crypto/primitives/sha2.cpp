/*
 * Adapts Nettle's SHA-2 functions to the Hash interface through one template that takes the
 * functions and sizes as parameters. init puts the three constructors into the registry, after
 * which New can make them by identifier.
 */
#include "crypto/primitives/sha2.h"

#include <nettle/sha2.h>

namespace ostrim::crypto::primitives {
namespace {

// One Nettle hash behind the generic interface; Sum digests a copy, so the state goes on.
template <class Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, std::size_t, const std::uint8_t*),
          void (*Digest)(Ctx*, std::size_t, std::uint8_t*), int DigestSize, int Block>
class NettleHash final : public Hash {
 public:
  // The context is usable from construction on. SHA-384 and SHA-512 share the context type and the
  // update function; the Init and Digest parameters are what separate them.
  NettleHash() { Init(&ctx_); }
  std::size_t Write(std::span<const std::uint8_t> p) override {
    Update(&ctx_, p.size(), p.data());
    return p.size();
  }
  std::vector<std::uint8_t> Sum(std::vector<std::uint8_t> b) const override {
    // Nettle's digest call finishes the message and resets its context, so running it on ctx_
    // would lose what was written.
    Ctx copy = ctx_;
    const std::size_t at = b.size();
    // With 4 bytes in b and SHA-256, b grows to 36 and the digest starts at offset 4.
    b.resize(at + DigestSize);
    Digest(&copy, DigestSize, b.data() + at);
    return b;
  }
  void Reset() override { Init(&ctx_); }
  int Size() const override { return DigestSize; }
  int BlockSize() const override { return Block; }

 private:
  Ctx ctx_;
};

using Sha256 = NettleHash<sha256_ctx, nettle_sha256_init, nettle_sha256_update,
                          nettle_sha256_digest, SHA256_DIGEST_SIZE, SHA256_BLOCK_SIZE>;
using Sha384 = NettleHash<sha512_ctx, nettle_sha384_init, nettle_sha512_update,
                          nettle_sha384_digest, SHA384_DIGEST_SIZE, SHA384_BLOCK_SIZE>;
using Sha512 = NettleHash<sha512_ctx, nettle_sha512_init, nettle_sha512_update,
                          nettle_sha512_digest, SHA512_DIGEST_SIZE, SHA512_BLOCK_SIZE>;

}  // namespace

std::unique_ptr<Hash> NewSHA256() { return std::make_unique<Sha256>(); }
std::unique_ptr<Hash> NewSHA384() { return std::make_unique<Sha384>(); }
std::unique_ptr<Hash> NewSHA512() { return std::make_unique<Sha512>(); }

void init() {
  // Repeating this stores the same pointers again.
  RegisterHash(HashID::SHA256, NewSHA256);
  RegisterHash(HashID::SHA384, NewSHA384);
  RegisterHash(HashID::SHA512, NewSHA512);
}

}  // namespace ostrim::crypto::primitives
