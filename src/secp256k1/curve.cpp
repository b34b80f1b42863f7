/*
 * Carries out the curve's operations along two paths. Add and Double lift affine points to
 * Jacobian coordinates with z = 1, apply big-integer formulas and return through toAffine, at the
 * cost of one modular inverse. ScalarMult packs scalar and point into fixed-width buffers for the
 * library, and ScalarBaseMult feeds it the base point. S256 supplies the shared parameters.
 */
#include "secp256k1/curve.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <array>
#include <string_view>

#include "base/fatal.h"
#include "secp256k1/context.h"
#include "secp256k1/ext.h"

namespace ostrim::secp256k1 {

namespace {

using math::BigInt;

// Stands for the affine point (x / z^2, y / z^3); z = 0 is the point at infinity.
struct Jacobian {
  BigInt x;
  BigInt y;
  BigInt z;
};

BigInt parseParameter(std::string_view text) {
  auto v = BigInt::FromString(text.substr(2), 16);
  if (!v) fatal("secp256k1: bad curve parameter");
  return *v;
}

// Writes the low bytes of v's magnitude big-endian into out, right-aligned; bits above out's
// width are dropped.
void putLowBytes(const BigInt& v, std::span<std::uint8_t> out) {
  // Zeroing first supplies the leading bytes of short values: 0x0102 in four bytes becomes 00 00
  // 01 02.
  std::fill(out.begin(), out.end(), 0);
  const std::vector<std::uint8_t> bytes = v.Bytes();
  const std::size_t n = std::min(bytes.size(), out.size());
  const auto count = static_cast<std::ptrdiff_t>(n);
  std::copy(bytes.end() - count, bytes.end(), out.end() - count);
}

// Intermediate values are left unreduced where that changes nothing modulo P: only the affine
// result is observable.
Jacobian addJacobian(const BigInt& p, const Jacobian& a, const Jacobian& b) {
  const BigInt z1z1 = (a.z * a.z).Mod(p);
  const BigInt z2z2 = (b.z * b.z).Mod(p);
  const BigInt u1 = (a.x * z2z2).Mod(p);
  const BigInt u2 = (b.x * z1z1).Mod(p);
  // Equal x coordinates make h zero, hence out.z zero and the result infinity. That is right for a
  // point and its negative but not for a point added to itself, so Add sends equal points to
  // doubleJacobian.
  const BigInt h = (u2 - u1).Mod(p);
  const BigInt h2 = h.Lsh(1);
  const BigInt i = h2 * h2;
  const BigInt j = h * i;
  const BigInt s1 = (a.y * b.z * z2z2).Mod(p);
  const BigInt s2 = (b.y * a.z * z1z1).Mod(p);
  const BigInt r = (s2 - s1).Mod(p).Lsh(1);
  const BigInt v = u1 * i;

  Jacobian out;
  out.x = (r * r - j - v - v).Mod(p);
  out.y = (r * (v - out.x) - (s1 * j).Lsh(1)).Mod(p);
  const BigInt zs = a.z + b.z;
  // The bracket equals 2 * a.z * b.z modulo p; with both z = 1 it is 4 - 1 - 1 = 2.
  out.z = ((zs * zs - z1z1 - z2z2) * h).Mod(p);
  return out;
}

// Doubling on a curve with a = 0.
Jacobian doubleJacobian(const BigInt& p, const Jacobian& q) {
  const BigInt a = q.x * q.x;
  const BigInt b = q.y * q.y;
  const BigInt c = b * b;
  const BigInt xb = q.x + b;
  // Expanding the square leaves 2 * x * y^2, so d is 4 * x * y^2 without a separate product of x
  // and b.
  const BigInt d = (xb * xb - a - c).Lsh(1);
  const BigInt e = a * BigInt(3);
  const BigInt f = e * e;

  Jacobian out;
  out.x = (f - d.Lsh(1)).Mod(p);
  out.y = (e * (d - out.x) - c.Lsh(3)).Mod(p);
  // A zero y gives z = 0. Double therefore needs no test for infinity: (0, 0) comes back as (0,
  // 0).
  out.z = (q.y * q.z).Lsh(1).Mod(p);
  return out;
}

Point toAffine(const BigInt& p, const Jacobian& q) {
  BigInt zi;
  // Without an inverse of z there is no affine form, so the result is the (0, 0) that marks
  // infinity.
  if (q.z.IsZero() || mpz_invert(zi.get(), q.z.get(), p.get()) == 0) {
    return Point{BigInt(0), BigInt(0)};
  }
  const BigInt zi2 = (zi * zi).Mod(p);
  const BigInt zi3 = (zi2 * zi).Mod(p);
  return Point{(q.x * zi2).Mod(p), (q.y * zi3).Mod(p)};
}

// (0, 0) can serve as the marker because it does not satisfy the equation with B = 7.
bool isInfinity(const BigInt& x, const BigInt& y) { return x.IsZero() && y.IsZero(); }

}  // namespace

CurveParams BitCurve::Params() const {
  return CurveParams{P, N, B, Gx, Gy, BitSize, {}};
}

bool BitCurve::IsOnCurve(const BigInt& x, const BigInt& y) const {
  const BigInt y2 = (y * y).Mod(P);
  const BigInt x3 = (x * x * x + B).Mod(P);
  return x3 == y2;
}

Point BitCurve::Add(const BigInt& x1, const BigInt& y1, const BigInt& x2,
                    const BigInt& y2) const {
  // These tests must come first: with z = 1 the formulas would treat (0, 0) as an ordinary point.
  if (isInfinity(x1, y1)) return Point{x2, y2};
  if (isInfinity(x2, y2)) return Point{x1, y1};
  const Jacobian a{x1, y1, BigInt(1)};
  if (x1 == x2 && y1 == y2) return toAffine(P, doubleJacobian(P, a));
  return toAffine(P, addJacobian(P, a, Jacobian{x2, y2, BigInt(1)}));
}

Point BitCurve::Double(const BigInt& x, const BigInt& y) const {
  return toAffine(P, doubleJacobian(P, Jacobian{x, y, BigInt(1)}));
}

std::optional<Point> BitCurve::ScalarMult(const BigInt& bx, const BigInt& by,
                                          std::span<const std::uint8_t> k) const {
  if (k.size() > 32) fatal("can't handle scalars > 256 bits");
  std::array<std::uint8_t, 32> scalar{};
  // Right-aligning keeps the value of a short scalar: the single byte 05 lands in scalar[31]. The
  // size check above keeps the start of the copy inside the array.
  std::copy(k.begin(), k.end(), scalar.end() - static_cast<std::ptrdiff_t>(k.size()));
  std::array<std::uint8_t, 64> point{};
  putLowBytes(bx, std::span(point).first<32>());
  putLowBytes(by, std::span(point).last<32>());

  // The library replaces the point in the buffer with the product, so the same buffer is read back
  // below.
  const int res = secp256k1_ext_scalar_mul(sharedContext().context, point.data(), scalar.data());

  BigInt x = BigInt::FromBytes(std::span(point).first<32>());
  BigInt y = BigInt::FromBytes(std::span(point).last<32>());
  // Wiping comes after the coordinates are read and before res is tested, so failures clear the
  // buffers too. A plain memset could be optimised away, as the buffers are not read again.
  explicit_bzero(point.data(), point.size());
  explicit_bzero(scalar.data(), scalar.size());
  if (res != 1) return std::nullopt;
  return Point{std::move(x), std::move(y)};
}

std::optional<Point> BitCurve::ScalarBaseMult(std::span<const std::uint8_t> k) const {
  return ScalarMult(Gx, Gy, k);
}

std::vector<std::uint8_t> BitCurve::Marshal(const BigInt& x, const BigInt& y) const {
  // For 256 bits this is 263 / 8 = 32, which makes the output 65 bytes.
  const std::size_t len = static_cast<std::size_t>(BitSize + 7) / 8;
  std::vector<std::uint8_t> out(1 + 2 * len);
  out[0] = 0x04;
  putLowBytes(x, std::span(out).subspan(1, len));
  putLowBytes(y, std::span(out).subspan(1 + len, len));
  return out;
}

std::optional<Point> BitCurve::Unmarshal(std::span<const std::uint8_t> data) const {
  const std::size_t len = static_cast<std::size_t>(BitSize + 7) / 8;
  // The length is tested first, so data[0] is not read from an empty span.
  if (data.size() != 1 + 2 * len || data[0] != 0x04) return std::nullopt;
  return Point{BigInt::FromBytes(data.subspan(1, len)), BigInt::FromBytes(data.subspan(1 + len))};
}

const BitCurve& S256() {
  // The values follow the member order P, N, B, Gx, Gy, BitSize; swapping two would still compile.
  static const BitCurve curve{
      parseParameter("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F"),
      parseParameter("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141"),
      parseParameter("0x0000000000000000000000000000000000000000000000000000000000000007"),
      parseParameter("0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798"),
      parseParameter("0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8"),
      256,
  };
  return curve;
}

}  // namespace ostrim::secp256k1
