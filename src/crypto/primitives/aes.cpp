/*
 * Puts Nettle's three AES variants behind the Block interface. NewAESCipher picks the class from
 * the key's length, and that class expands the key once and then handles single blocks. Chaining,
 * padding and authentication are up to the caller.
 */
#include "crypto/primitives/aes.h"

#include <nettle/aes.h>

#include "base/fatal.h"
#include "base/format.h"

namespace ostrim::crypto::primitives {
namespace {

template <class Ctx, void (*SetEncrypt)(Ctx*, const std::uint8_t*),
          void (*SetDecrypt)(Ctx*, const std::uint8_t*),
          void (*EncryptFn)(const Ctx*, std::size_t, std::uint8_t*, const std::uint8_t*),
          void (*DecryptFn)(const Ctx*, std::size_t, std::uint8_t*, const std::uint8_t*)>
class Aes final : public Block {
 public:
  // The key's length is not checked here: Nettle gets only a pointer and reads as many bytes as
  // the variant needs, so NewAESCipher must match length and class.
  explicit Aes(std::span<const std::uint8_t> key) {
    // Both key schedules are made up front, so Encrypt and Decrypt only read the object
    // afterwards.
    SetEncrypt(&encrypt_, key.data());
    SetDecrypt(&decrypt_, key.data());
  }
  int BlockSize() const override { return AES_BLOCK_SIZE; }
  void Encrypt(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) const override {
    check(dst, src);
    EncryptFn(&encrypt_, AES_BLOCK_SIZE, dst.data(), src.data());
  }
  void Decrypt(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) const override {
    check(dst, src);
    DecryptFn(&decrypt_, AES_BLOCK_SIZE, dst.data(), src.data());
  }

 private:
  // Nettle cannot see the span sizes, so a short buffer ends the process here. Longer ones pass,
  // but only their first 16 bytes are used.
  static void check(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) {
    if (dst.size() < AES_BLOCK_SIZE || src.size() < AES_BLOCK_SIZE) {
      fatal("crypto/aes: buffer shorter than a block");
    }
  }
  Ctx encrypt_;
  Ctx decrypt_;
};

using Aes128 = Aes<aes128_ctx, nettle_aes128_set_encrypt_key, nettle_aes128_set_decrypt_key,
                   nettle_aes128_encrypt, nettle_aes128_decrypt>;
using Aes192 = Aes<aes192_ctx, nettle_aes192_set_encrypt_key, nettle_aes192_set_decrypt_key,
                   nettle_aes192_encrypt, nettle_aes192_decrypt>;
using Aes256 = Aes<aes256_ctx, nettle_aes256_set_encrypt_key, nettle_aes256_set_decrypt_key,
                   nettle_aes256_encrypt, nettle_aes256_decrypt>;

}  // namespace

Result<std::unique_ptr<Block>> NewAESCipher(std::span<const std::uint8_t> key) {
  switch (key.size()) {
    case AES128_KEY_SIZE: return std::make_unique<Aes128>(key);
    case AES192_KEY_SIZE: return std::make_unique<Aes192>(key);
    case AES256_KEY_SIZE: return std::make_unique<Aes256>(key);
    default: return std::unexpected(Errorf("crypto/aes: invalid key size %d", key.size()));
  }
}

}  // namespace ostrim::crypto::primitives
