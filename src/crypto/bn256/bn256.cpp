/*
 * Implements the point and target-group operations by passing coordinates to the entry points of
 * the active form. Decoding turns big-endian bytes into Montgomery form and checks the point, and
 * encoding normalises the point and reverses this. An empty optional is read through curveOf or
 * twistOf as a shared point at infinity. Pairings run the Miller loop and then the final
 * exponentiation, while the batch check hands all pairs over in one call.
 */
#include "crypto/bn256/bn256.h"

#include <vector>

#include "crypto/bn256/engine.h"
#include "crypto/bn256/lattice.h"

namespace ostrim::crypto::bn256 {
namespace {

// The number 1 itself, not its Montgomery form: a Montgomery product with it divides by 2^256,
// which decodes the other operand.
constexpr gfP plainOne = {{1, 0, 0, 0}};

curvePoint curveInfinity() { return {gfpZero, gfpOne, gfpZero, gfpZero}; }
// An Fp2 value lists its coefficient of i first, so {gfpZero, gfpOne} is 1. The zero z is what
// marks infinity.
twistPoint twistInfinity() { return {{}, {gfpZero, gfpOne}, {}, {}}; }

const curvePoint& curveOf(const G1& e) {
  static const curvePoint inf = curveInfinity();
  return e.p ? *e.p : inf;
}

const twistPoint& twistOf(const G2& e) {
  static const twistPoint inf = twistInfinity();
  return e.p ? *e.p : inf;
}

// The product divides by 2^256, so multiplying by r2, which is 2^512 mod p, leaves e * 2^256.
void montEncode(gfP& e) { activeForm().gfpMul(e, e, r2); }

void marshalCoordinate(std::span<std::uint8_t, 32> out, const gfP& e) {
  gfP plain;
  activeForm().gfpMul(plain, e, plainOne);
  marshalPlain(out, plain);
}

// k as limbs, least significant first (k >= 0).
std::vector<u64> limbsOf(const math::BigInt& k) {
  std::vector<u64> limbs(k.LimbCount());
  for (std::size_t i = 0; i < limbs.size(); ++i) limbs[i] = k.Limb(i);
  return limbs;
}

// The generators: (1, 2) on the curve, and the twist point of the Ethereum precompiles.
const G1& g1Generator() {
  static const G1 g = [] {
    G1 e;
    std::array<std::uint8_t, 64> enc{};
    // Bytes 31 and 63 are the lowest bytes of the big-endian x and y, giving (1, 2).
    enc[31] = 1;
    enc[63] = 2;
    (void)e.Unmarshal(enc);
    return e;
  }();
  return g;
}

const G2& g2Generator() {
  static const G2 g = [] {
    // In the order Unmarshal reads: x's coefficient of i, x's real part, then the same for y.
    const char* coords[4] = {
        "11559732032986387107991004021392285783925812861821192530917403151452391805634",
        "10857046999023057135944570762232829481370756359578518086990519993285655852781",
        "4082367875863433681332203403145435568316851327593401208105741076214120093531",
        "8495653923123431417604973247489272438418190587263600148770280649306958101930",
    };
    std::array<std::uint8_t, 128> enc{};
    for (int i = 0; i < 4; ++i) {
      math::BigInt::FromString(coords[i], 10)->FillBytes(std::span(enc).subspan(32 * i, 32));
    }
    G2 e;
    (void)e.Unmarshal(enc);
    return e;
  }();
  return g;
}

}  // namespace

const Error& errNotEnoughData() {
  static const Error e = NewError("bn256: not enough data");
  return e;
}

const Error& errMalformedPoint() {
  static const Error e = NewError("bn256: malformed point");
  return e;
}

Result<std::span<const std::uint8_t>> G1::Unmarshal(std::span<const std::uint8_t> m) {
  constexpr std::size_t kSize = 64;
  if (m.size() < kSize) return std::unexpected(errNotEnoughData());
  // The optional is filled before decoding, so it holds a value even when an error is returned
  // below.
  if (!p) p.emplace();
  curvePoint& c = *p;
  if (Error err = bn256::Unmarshal(c.x, m.subspan(0, 32))) return std::unexpected(err);
  if (Error err = bn256::Unmarshal(c.y, m.subspan(32, 32))) return std::unexpected(err);
  montEncode(c.x);
  montEncode(c.y);
  // (0, 0) does not satisfy y^2 = x^3 + 3, so it is free to stand for infinity and must skip the
  // curve check.
  if (isZero(c.x) && isZero(c.y)) {
    c.y = gfpOne;
    c.z = gfpZero;
    c.t = gfpZero;
  } else {
    c.z = gfpOne;
    c.t = gfpOne;
    if (!activeForm().curveIsOnCurve(c)) return std::unexpected(errMalformedPoint());
  }
  return m.subspan(kSize);
}

std::array<std::uint8_t, 64> G1::Marshal() {
  // A zeroed point has z = 0, so an absent value encodes as infinity.
  if (!p) p = curvePoint{};
  std::array<std::uint8_t, 64> out{};
  // Stored coordinates are Jacobian; x and y are the affine values only after this call.
  activeForm().curveMakeAffine(*p);
  if (isZero(p->z)) return out;
  marshalCoordinate(std::span(out).subspan<0, 32>(), p->x);
  marshalCoordinate(std::span(out).subspan<32, 32>(), p->y);
  return out;
}

G1& G1::Add(const G1& a, const G1& b) {
  // The result is built in a local because a or b may be this object, whose point curveOf returns
  // by reference.
  curvePoint c;
  activeForm().curveAdd(c, curveOf(a), curveOf(b));
  p = c;
  return *this;
}

G1& G1::ScalarMult(const G1& a, const math::BigInt& k) {
  const std::vector<math::BigInt> parts = curveLattice().decompose(k.Mod(Order()));
  u64 k0[3] = {}, k1[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    // Three limbs hold each half, matching the 2^192 bound that curveMulGLV requires.
    k0[i] = parts[0].Limb(i);
    k1[i] = parts[1].Limb(i);
  }
  curvePoint c;
  activeForm().curveMulGLV(c, curveOf(a), k0, k1);
  p = c;
  return *this;
}

G1& G1::ScalarBaseMult(const math::BigInt& k) { return ScalarMult(g1Generator(), k); }

G1& G1::Neg(const G1& a) {
  curvePoint c = curveOf(a);
  // Infinity stays infinity, since only y changes and z remains zero.
  gfpNeg(c.y, c.y);
  p = c;
  return *this;
}

Result<std::span<const std::uint8_t>> G2::Unmarshal(std::span<const std::uint8_t> m) {
  constexpr std::size_t kSize = 128;
  if (m.size() < kSize) return std::unexpected(errNotEnoughData());
  if (!p) p.emplace();
  twistPoint& c = *p;
  gfP* fields[4] = {&c.x.x, &c.x.y, &c.y.x, &c.y.y};
  for (int i = 0; i < 4; ++i) {
    if (Error err = bn256::Unmarshal(*fields[i], m.subspan(32 * i, 32))) return std::unexpected(err);
    montEncode(*fields[i]);
  }
  if (isZero(c.x) && isZero(c.y)) {
    c.y = {gfpZero, gfpOne};
    c.z = {};
    c.t = {};
  } else {
    c.z = {gfpZero, gfpOne};
    c.t = c.z;
    if (!activeForm().twistIsOnCurve(c)) return std::unexpected(errMalformedPoint());
  }
  return m.subspan(kSize);
}

std::array<std::uint8_t, 128> G2::Marshal() {
  if (!p) p = twistPoint{};
  std::array<std::uint8_t, 128> out{};
  activeForm().twistMakeAffine(*p);
  if (isZero(p->z)) return out;
  const gfP* fields[4] = {&p->x.x, &p->x.y, &p->y.x, &p->y.y};
  for (std::size_t i = 0; i < 4; ++i) {
    marshalCoordinate(std::span<std::uint8_t, 32>(out.data() + 32 * i, 32), *fields[i]);
  }
  return out;
}

G2& G2::Add(const G2& a, const G2& b) {
  twistPoint c;
  activeForm().twistAdd(c, twistOf(a), twistOf(b));
  p = c;
  return *this;
}

G2& G2::ScalarMult(const G2& a, const math::BigInt& k) {
  const std::vector<u64> limbs = limbsOf(k.Abs());
  twistPoint c;
  activeForm().twistMul(c, twistOf(a), limbs);
  p = c;
  return *this;
}

G2& G2::ScalarBaseMult(const math::BigInt& k) { return ScalarMult(g2Generator(), k); }

GT& GT::Add(const GT& a, const GT& b) {
  activeForm().gfp12Mul(p, a.p, b.p);
  return *this;
}

GT& GT::ScalarMult(const GT& a, const math::BigInt& k) {
  // Reducing the exponent keeps the result because elements of GT have order dividing r.
  const std::vector<u64> limbs = limbsOf(k.Mod(Order()));
  activeForm().gfp12Exp(p, a.p, limbs);
  return *this;
}

GT& GT::Neg(const GT& a) {
  activeForm().gfp12Invert(p, a.p);
  return *this;
}

bool GT::IsOne() const {
  GT one;
  // One is the real part of the constant term in the tower; the other coefficients start at zero.
  // Elements are fully reduced, so comparing limbs is enough.
  one.p.y.z.y = gfpOne;
  return *this == one;
}

GT Pair(const G1& a, const G2& b) {
  GT out;
  const curvePoint& c = curveOf(a);
  const twistPoint& t = twistOf(b);
  // A pairing with infinity is one, so the result is set directly and the Miller loop is skipped.
  if (isZero(c.z) || isZero(t.z)) {
    out.p.y.z.y = gfpOne;
    return out;
  }
  activeForm().miller(out.p, t, c);
  activeForm().finalExponentiation(out.p, out.p);
  return out;
}

bool PairingCheck(std::span<const G1> a, std::span<const G2> b) {
  if (a.size() != b.size()) return false;
  // These pointers refer to the caller's points or to the static infinities, so the spans must
  // stay unchanged during the call.
  std::vector<const curvePoint*> as(a.size());
  std::vector<const twistPoint*> bs(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    as[i] = &curveOf(a[i]);
    bs[i] = &twistOf(b[i]);
  }
  return activeForm().pairingCheck(as, bs);
}

void init() {
  (void)bigU();
  (void)Order();
  (void)half();
  (void)curveLattice();
  (void)activeForm();
  (void)g1Generator();
  (void)g2Generator();
}

}  // namespace ostrim::crypto::bn256
