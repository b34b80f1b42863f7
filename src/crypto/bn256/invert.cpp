#include "crypto/bn256/invert.h"

#include <bit>
#include <cstdint>

namespace ostrim::crypto::bn256 {
namespace {

__extension__ typedef __int128 i128;
using i64 = std::int64_t;

constexpr i64 M62 = static_cast<i64>(UINT64_MAX >> 2);

// A signed number as five limbs of 62 bits, least significant first; limbs may be negative.
struct signed62 {
  i64 v[5];
};

constexpr signed62 toSigned62(const gfP& a) {
  return {{static_cast<i64>(a.limb[0] & M62), static_cast<i64>((a.limb[0] >> 62 | a.limb[1] << 2) & M62),
           static_cast<i64>((a.limb[1] >> 60 | a.limb[2] << 4) & M62),
           static_cast<i64>((a.limb[2] >> 58 | a.limb[3] << 6) & M62), static_cast<i64>(a.limb[3] >> 56)}};
}

// For a normalised value: every limb in [0, 2^62) and the whole below 2^256.
gfP fromSigned62(const signed62& a) {
  const auto l = [&](int i) { return static_cast<u64>(a.v[i]); };
  return {{l(0) | l(1) << 62, l(1) >> 2 | l(2) << 60, l(2) >> 4 | l(3) << 58, l(3) >> 6 | l(4) << 56}};
}

constexpr signed62 modulus = toSigned62(P);
// p^-1 mod 2^62, from np = -p^-1 mod 2^256.
constexpr u64 modulusInv62 = (0 - np.limb[0]) & static_cast<u64>(M62);

// The transition matrix of 62 divsteps, scaled by 2^62.
struct trans2x2 {
  i64 u, v, q, r;
};

// 62 divsteps on the low bits of f and g, several at a time where g has trailing zeros or a few of
// its low bits can be cancelled at once. Returns the new eta (= -delta).
i64 divsteps62(i64 eta, u64 f0, u64 g0, trans2x2& t) {
  u64 u = 1, v = 0, q = 0, r = 1;
  u64 f = f0, g = g0, m, w;
  int i = 62;
  for (;;) {
    // A sentinel bit stops the count at the steps left.
    const int zeros = std::countr_zero(g | (UINT64_MAX << i));
    g >>= zeros;
    u <<= zeros;
    v <<= zeros;
    eta -= zeros;
    i -= zeros;
    if (i == 0) break;
    int limit;
    if (eta < 0) {
      eta = -eta;
      u64 tmp = f;
      f = g;
      g = 0 - tmp;
      tmp = u;
      u = q;
      q = 0 - tmp;
      tmp = v;
      v = r;
      r = 0 - tmp;
      // Cancel up to 6 low bits of g, no more than the steps left nor than eta + 1 (after which
      // the roles would swap again).
      limit = static_cast<int>(eta) + 1 > i ? i : static_cast<int>(eta) + 1;
      m = (UINT64_MAX >> (64 - limit)) & 63U;
      w = (f * g * (f * f - 2)) & m;
    } else {
      limit = static_cast<int>(eta) + 1 > i ? i : static_cast<int>(eta) + 1;
      m = (UINT64_MAX >> (64 - limit)) & 15U;
      w = f + (((f + 1) & 4) << 1);
      w = (0 - w * g) & m;
    }
    g += f * w;
    q += u * w;
    r += v * w;
  }
  t = {static_cast<i64>(u), static_cast<i64>(v), static_cast<i64>(q), static_cast<i64>(r)};
  return eta;
}

// [d, e] = t [d, e] / 2^62 mod p, keeping both in (-2p, p).
void updateDE(signed62& d, signed62& e, const trans2x2& t) {
  const i64 u = t.u, v = t.v, q = t.q, r = t.r;
  const i64 sd = d.v[4] >> 63, se = e.v[4] >> 63;
  i64 md = (u & sd) + (v & se);
  i64 me = (q & sd) + (r & se);
  i128 cd = static_cast<i128>(u) * d.v[0] + static_cast<i128>(v) * e.v[0];
  i128 ce = static_cast<i128>(q) * d.v[0] + static_cast<i128>(r) * e.v[0];
  // Choose md and me so that the low 62 bits of t [d, e] + p [md, me] vanish.
  md -= static_cast<i64>((modulusInv62 * static_cast<u64>(cd) + static_cast<u64>(md)) & M62);
  me -= static_cast<i64>((modulusInv62 * static_cast<u64>(ce) + static_cast<u64>(me)) & M62);
  cd += static_cast<i128>(modulus.v[0]) * md;
  ce += static_cast<i128>(modulus.v[0]) * me;
  cd >>= 62;
  ce >>= 62;
  for (int i = 1; i < 5; ++i) {
    cd += static_cast<i128>(u) * d.v[i] + static_cast<i128>(v) * e.v[i] + static_cast<i128>(modulus.v[i]) * md;
    ce += static_cast<i128>(q) * d.v[i] + static_cast<i128>(r) * e.v[i] + static_cast<i128>(modulus.v[i]) * me;
    d.v[i - 1] = static_cast<i64>(cd) & M62;
    cd >>= 62;
    e.v[i - 1] = static_cast<i64>(ce) & M62;
    ce >>= 62;
  }
  d.v[4] = static_cast<i64>(cd);
  e.v[4] = static_cast<i64>(ce);
}

// [f, g] = t [f, g] / 2^62, which is exact.
void updateFG(signed62& f, signed62& g, const trans2x2& t) {
  const i64 u = t.u, v = t.v, q = t.q, r = t.r;
  i128 cf = static_cast<i128>(u) * f.v[0] + static_cast<i128>(v) * g.v[0];
  i128 cg = static_cast<i128>(q) * f.v[0] + static_cast<i128>(r) * g.v[0];
  cf >>= 62;
  cg >>= 62;
  for (int i = 1; i < 5; ++i) {
    cf += static_cast<i128>(u) * f.v[i] + static_cast<i128>(v) * g.v[i];
    cg += static_cast<i128>(q) * f.v[i] + static_cast<i128>(r) * g.v[i];
    f.v[i - 1] = static_cast<i64>(cf) & M62;
    cf >>= 62;
    g.v[i - 1] = static_cast<i64>(cg) & M62;
    cg >>= 62;
  }
  f.v[4] = static_cast<i64>(cf);
  g.v[4] = static_cast<i64>(cg);
}

// r from (-2p, p) to [0, p), negated first when sign is negative.
void normalize(signed62& r, i64 sign) {
  i64 cond = r.v[4] >> 63;
  for (int i = 0; i < 5; ++i) r.v[i] += modulus.v[i] & cond;
  const i64 negate = sign >> 63;
  for (int i = 0; i < 5; ++i) r.v[i] = (r.v[i] ^ negate) - negate;
  for (int i = 0; i < 4; ++i) {
    r.v[i + 1] += r.v[i] >> 62;
    r.v[i] &= M62;
  }
  cond = r.v[4] >> 63;
  for (int i = 0; i < 5; ++i) r.v[i] += modulus.v[i] & cond;
  for (int i = 0; i < 4; ++i) {
    r.v[i + 1] += r.v[i] >> 62;
    r.v[i] &= M62;
  }
}

}  // namespace

void invertPlain(gfP& e, const gfP& x) {
  signed62 d = {{0, 0, 0, 0, 0}}, en = {{1, 0, 0, 0, 0}};
  signed62 f = modulus, g = toSigned62(x);
  i64 eta = -1;
  for (;;) {
    trans2x2 t;
    eta = divsteps62(eta, static_cast<u64>(f.v[0]), static_cast<u64>(g.v[0]), t);
    updateDE(d, en, t);
    updateFG(f, g, t);
    if ((g.v[0] | g.v[1] | g.v[2] | g.v[3] | g.v[4]) == 0) break;
  }
  // f is now +-1 (p is prime) and d is +-x^-1.
  normalize(d, f.v[4]);
  e = fromSigned62(d);
}

}  // namespace ostrim::crypto::bn256
