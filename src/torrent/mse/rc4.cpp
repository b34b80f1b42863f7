// OpenSSL marks its low-level RC4 calls deprecated in favour of the EVP interface, which keeps
// RC4 in its legacy provider; the low-level calls are the fast path and stay available.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "torrent/mse/rc4.h"

#include <algorithm>

namespace torrent::mse {

Rc4::Rc4(std::span<const std::uint8_t> key) {
  RC4_set_key(&key_, static_cast<int>(key.size()), key.data());
}

void Rc4::XorKeyStream(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) {
  RC4(&key_, src.size(), src.data(), dst.data());
}

void Rc4::Discard(std::size_t n) {
  std::uint8_t scratch[256] = {};
  while (n > 0) {
    const std::size_t step = std::min(n, sizeof scratch);
    XorInPlace(std::span(scratch, step));
    n -= step;
  }
}

}  // namespace torrent::mse
