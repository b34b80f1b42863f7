// The portable form: 64 x 64 -> 128-bit products through unsigned __int128.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/bn256/constants.h"
#include "crypto/bn256/engine.h"
#include "crypto/bn256/gfp.h"
#include "crypto/bn256/invert.h"

namespace ostrim::crypto::bn256 {
namespace portable {
namespace {

constexpr const char* kFormName = "portable";

// Montgomery product, operand scanning with the reduction interleaved. p's top limb is below
// 2^63 - 1, so the running sum never needs a fifth limb and ends below 2p.
[[gnu::always_inline]] inline void gfpMul(gfP& c, const gfP& a, const gfP& b) {
  const u64 np0 = np.limb[0];
  u64 t[4] = {0, 0, 0, 0};
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const u64 bi = b.limb[i];
    u128 acc = static_cast<u128>(a.limb[0]) * bi + t[0];
    u64 hiA = static_cast<u64>(acc >> 64);
    const u64 lo = static_cast<u64>(acc);
    const u64 m = lo * np0;
    acc = static_cast<u128>(m) * P.limb[0] + lo;
    u64 hiC = static_cast<u64>(acc >> 64);
#pragma GCC unroll 3
    for (int j = 1; j < 4; ++j) {
      acc = static_cast<u128>(a.limb[j]) * bi + t[j] + hiA;
      hiA = static_cast<u64>(acc >> 64);
      const u64 tj = static_cast<u64>(acc);
      acc = static_cast<u128>(m) * P.limb[j] + tj + hiC;
      hiC = static_cast<u64>(acc >> 64);
      t[j - 1] = static_cast<u64>(acc);
    }
    t[3] = hiA + hiC;
  }
  gfP s = {{t[0], t[1], t[2], t[3]}}, d;
  u64 borrow = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) d.limb[i] = detail::subb(s.limb[i], P.limb[i], borrow);
  detail::select(c, -borrow, s, d);
}

[[gnu::always_inline]] inline void gfpSquare(gfP& c, const gfP& a) { gfpMul(c, a, a); }

#include "crypto/bn256/engine.inc"

}  // namespace
}  // namespace portable

const Form& portableForm() { return portable::kForm; }

}  // namespace ostrim::crypto::bn256
