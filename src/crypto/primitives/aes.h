#pragma once
// The AES block cipher (Nettle) behind a generic block-cipher interface.

#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"

namespace ostrim::crypto::primitives {

class Block {
 public:
  virtual ~Block() = default;
  virtual int BlockSize() const = 0;
  // One block from src into dst; both hold at least BlockSize bytes and may be the same.
  virtual void Encrypt(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) const = 0;
  virtual void Decrypt(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) const = 0;
};

using BlockConstructor = Result<std::unique_ptr<Block>> (*)(std::span<const std::uint8_t> key);

// AES-128, -192 or -256 by the key's length; any other length gives
// "crypto/aes: invalid key size %d".
Result<std::unique_ptr<Block>> NewAESCipher(std::span<const std::uint8_t> key);

}  // namespace ostrim::crypto::primitives
