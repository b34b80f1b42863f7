#include "torrent/mse/rc4.h"

#include <algorithm>

namespace torrent::mse {

Rc4::Rc4(std::span<const std::uint8_t> key) { arcfour_set_key(&ctx_, key.size(), key.data()); }

void Rc4::XorKeyStream(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) {
  arcfour_crypt(&ctx_, src.size(), dst.data(), src.data());
}

void Rc4::Discard(std::size_t n) {
  std::uint8_t scratch[256] = {};
  while (n > 0) {
    const std::size_t step = std::min(n, sizeof scratch);
    arcfour_crypt(&ctx_, step, scratch, scratch);
    n -= step;
  }
}

}  // namespace torrent::mse
