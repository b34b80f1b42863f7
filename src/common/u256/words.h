#pragma once
// Word operations in the forms the EVM's hot paths want: whole-word big-endian loads and stores
// over raw bytes (four byte-swapped 64-bit moves instead of 32 single-byte steps) and sign
// extension in place.

#include <cstdint>
#include <cstring>

#include "common/u256/int.h"

namespace ostrim::u256 {

// The 32 bytes at p as one big-endian number.
inline Int LoadBigEndian32(const std::uint8_t* p) {
  std::uint64_t w[4];
  std::memcpy(w, p, 32);
  Int r;
  r.limbs[0] = __builtin_bswap64(w[3]);
  r.limbs[1] = __builtin_bswap64(w[2]);
  r.limbs[2] = __builtin_bswap64(w[1]);
  r.limbs[3] = __builtin_bswap64(w[0]);
  return r;
}

// Writes the N bytes at p (N from 1 to 32), read as one big-endian number, into r limb by limb:
// no staging buffer or whole-word temporary on the stack. Reads exactly N bytes.
template <unsigned N>
inline void LoadBigEndianInto(Int& r, const std::uint8_t* p) {
  static_assert(N >= 1 && N <= 32);
  constexpr unsigned kFull = N / 8;
  constexpr unsigned kRest = N % 8;
  for (unsigned k = 0; k < kFull; ++k) {
    std::uint64_t w;
    std::memcpy(&w, p + N - 8 * (k + 1), 8);
    r.limbs[k] = __builtin_bswap64(w);
  }
  if constexpr (kRest != 0) {
    std::uint64_t w = 0;
    for (unsigned i = 0; i < kRest; ++i) w = (w << 8) | p[i];
    r.limbs[kFull] = w;
  }
  for (unsigned k = kFull + (kRest != 0 ? 1 : 0); k < 4; ++k) r.limbs[k] = 0;
}

// The N bytes at p (N from 1 to 32) as one big-endian number; reads exactly N bytes.
template <unsigned N>
inline Int LoadBigEndian(const std::uint8_t* p) {
  static_assert(N >= 1 && N <= 32);
  if constexpr (N <= 8) {
    std::uint64_t v = 0;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&v) + 8 - N, p, N);
    return Int(__builtin_bswap64(v));
  }
  Int r;
  LoadBigEndianInto<N>(r, p);
  return r;
}

// Writes v as 32 big-endian bytes at p, as four 64-bit stores: staged through a 32-byte buffer
// the bytes would be read back in wider pieces than written, which stalls store forwarding.
inline void StoreBigEndian32(const Int& v, std::uint8_t* p) {
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t w = __builtin_bswap64(v.limbs[3 - i]);
    std::memcpy(p + 8 * i, &w, 8);
  }
}

// x = SignExtend(b, x), limb by limb in place.
inline void SignExtendInPlace(const Int& b, Int& x) {
  if (!b.IsUint64() || b[0] >= 31) return;
  const unsigned bit = static_cast<unsigned>(b[0]) * 8 + 7;
  const unsigned limb = bit / 64;
  const unsigned unused = 63 - bit % 64;
  const auto top = static_cast<std::int64_t>(x.limbs[limb] << unused) >> unused;
  x.limbs[limb] = static_cast<std::uint64_t>(top);
  const auto fill = static_cast<std::uint64_t>(top >> 63);
  for (unsigned i = limb + 1; i < 4; ++i) x.limbs[i] = fill;
}

}  // namespace ostrim::u256
