/*
 * Computes the compression one 64-bit word at a time, with no vector instructions. The sixteen
 * working words start from h and iv, pass through the requested number of rounds, and are folded
 * back into h, which is left untouched until then.
 */
#include "crypto/blake2b/compress.h"

#include <bit>

namespace ostrim::crypto::blake2b {

void fGeneric(std::uint64_t* h, const std::uint64_t* m, std::uint64_t c0, std::uint64_t c1,
              std::uint64_t flag, std::uint64_t rounds) {
  std::uint64_t v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3];
  std::uint64_t v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
  std::uint64_t v8 = iv[0], v9 = iv[1], v10 = iv[2], v11 = iv[3];
  std::uint64_t v12 = iv[4] ^ c0, v13 = iv[5] ^ c1, v14 = iv[6] ^ flag, v15 = iv[7];

  const auto g = [](std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d,
                    std::uint64_t x, std::uint64_t y) {
    a += b + x;
    d = std::rotr(d ^ a, 32);
    c += d;
    b = std::rotr(b ^ c, 24);
    a += b + y;
    d = std::rotr(d ^ a, 16);
    c += d;
    b = std::rotr(b ^ c, 63);
  };

  for (std::uint64_t i = 0; i < rounds; ++i) {
    // The schedule repeats after ten rows, so round 11 uses row 1.
    const std::uint8_t* s = precomputed[i % 10];
    g(v0, v4, v8, v12, m[s[0]], m[s[4]]);
    g(v1, v5, v9, v13, m[s[1]], m[s[5]]);
    g(v2, v6, v10, v14, m[s[2]], m[s[6]]);
    g(v3, v7, v11, v15, m[s[3]], m[s[7]]);
    // The first four calls mixed columns; these four mix the wrapped diagonals, such as v1, v6,
    // v11, v12.
    g(v0, v5, v10, v15, m[s[8]], m[s[12]]);
    g(v1, v6, v11, v12, m[s[9]], m[s[13]]);
    g(v2, v7, v8, v13, m[s[10]], m[s[14]]);
    g(v3, v4, v9, v14, m[s[11]], m[s[15]]);
  }

  h[0] ^= v0 ^ v8;
  h[1] ^= v1 ^ v9;
  h[2] ^= v2 ^ v10;
  h[3] ^= v3 ^ v11;
  h[4] ^= v4 ^ v12;
  h[5] ^= v5 ^ v13;
  h[6] ^= v6 ^ v14;
  h[7] ^= v7 ^ v15;
}

}  // namespace ostrim::crypto::blake2b
