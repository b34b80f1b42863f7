#pragma once
// The RC4 keystream of stream encryption.

#include <openssl/rc4.h>

#include <cstdint>
#include <span>

namespace torrent::mse {

class Rc4 {
 public:
  // key: 1 to 256 bytes.
  explicit Rc4(std::span<const std::uint8_t> key);
  // dst = src XOR the next src.size() keystream bytes; dst may be src itself.
  void XorKeyStream(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src);
  void XorInPlace(std::span<std::uint8_t> b) { XorKeyStream(b, b); }
  // Skips n keystream bytes.
  void Discard(std::size_t n);

 private:
  RC4_KEY key_;
};

}  // namespace torrent::mse
