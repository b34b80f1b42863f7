#include "crypto/secp256r1/secp256r1.h"

#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>

#include <algorithm>

#include "crypto/primitives/elliptic.h"

namespace ostrim::secp256r1 {
namespace {

struct CurveConstants {
  math::BigInt p = *math::BigInt::FromString(
      "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", 16);
  math::BigInt b = *math::BigInt::FromString(
      "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b", 16);
  math::BigInt n = *math::BigInt::FromString(
      "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", 16);
};

const CurveConstants& constants() {
  static const CurveConstants c;
  return c;
}

class Mpz {
 public:
  Mpz() { mpz_init2(v_, 1024); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  ~Mpz() { mpz_clear(v_); }
  mpz_ptr get() { return v_; }

 private:
  mpz_t v_;
};

// y^2 = x^3 - 3x + b (mod p), for x and y already below p.
bool onCurve(mpz_srcptr x, mpz_srcptr y) {
  const CurveConstants& c = constants();
  Mpz lhs, rhs;
  mpz_mul(lhs.get(), y, y);
  mpz_mod(lhs.get(), lhs.get(), c.p.get());
  mpz_mul(rhs.get(), x, x);
  mpz_sub_ui(rhs.get(), rhs.get(), 3);
  mpz_mul(rhs.get(), rhs.get(), x);
  mpz_add(rhs.get(), rhs.get(), c.b.get());
  mpz_mod(rhs.get(), rhs.get(), c.p.get());
  return mpz_cmp(lhs.get(), rhs.get()) == 0;
}

bool belowP(const math::BigInt& v) { return v.Sign() >= 0 && v.Cmp(constants().p) < 0; }

class Scalar {
 public:
  Scalar() { ecc_scalar_init(&v_, crypto::primitives::P256().nettle); }
  Scalar(const Scalar&) = delete;
  Scalar& operator=(const Scalar&) = delete;
  ~Scalar() { ecc_scalar_clear(&v_); }
  // False for a value outside 1 to n - 1.
  bool set(mpz_srcptr z) { return ecc_scalar_set(&v_, z) == 1; }
  const ecc_scalar* get() const { return &v_; }

 private:
  ecc_scalar v_;
};

class Point {
 public:
  Point() { ecc_point_init(&v_, crypto::primitives::P256().nettle); }
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;
  ~Point() { ecc_point_clear(&v_); }
  ecc_point* get() { return &v_; }

 private:
  ecc_point v_;
};

// The x coordinate of P1 + P2 for affine points of the curve, with the doubling case Nettle's
// verification leaves out (it adds u1 G and u2 Q with formulas that fail when they are equal);
// false when the sum is the point at infinity.
bool sumX(mpz_ptr out, mpz_srcptr x1, mpz_srcptr y1, mpz_srcptr x2, mpz_srcptr y2) {
  mpz_srcptr p = constants().p.get();
  Mpz num, den;
  if (mpz_cmp(x1, x2) == 0) {
    if (mpz_cmp(y1, y2) != 0 || mpz_sgn(y1) == 0) return false;
    mpz_mul(num.get(), x1, x1);
    mpz_sub_ui(num.get(), num.get(), 1);
    mpz_mul_ui(num.get(), num.get(), 3);  // 3x^2 + a, a = -3
    mpz_mul_2exp(den.get(), y1, 1);
  } else {
    mpz_sub(num.get(), y2, y1);
    mpz_sub(den.get(), x2, x1);
  }
  mpz_mod(den.get(), den.get(), p);
  mpz_invert(den.get(), den.get(), p);
  mpz_mul(num.get(), num.get(), den.get());
  mpz_mod(num.get(), num.get(), p);  // lambda
  mpz_mul(out, num.get(), num.get());
  mpz_sub(out, out, x1);
  mpz_sub(out, out, x2);
  mpz_mod(out, out, p);
  return true;
}

// The leftmost 256 bits of the hash as an integer.
void hashToInt(mpz_ptr out, std::span<const std::uint8_t> hash) {
  const std::size_t n = std::min<std::size_t>(hash.size(), 32);
  if (n == 0) {
    mpz_set_ui(out, 0);
    return;
  }
  mpz_import(out, n, 1, 1, 1, 0, hash.data());
}

}  // namespace

PublicKey::PublicKey(Token) { ecc_point_init(&point_, crypto::primitives::P256().nettle); }

PublicKey::~PublicKey() { ecc_point_clear(&point_); }

std::unique_ptr<PublicKey> newPublicKey(const math::BigInt& x, const math::BigInt& y) {
  if (!belowP(x) || !belowP(y)) return nullptr;
  if (x.IsZero() && y.IsZero()) return nullptr;
  if (!onCurve(x.get(), y.get())) return nullptr;
  auto key = std::make_unique<PublicKey>(PublicKey::Token{});
  if (ecc_point_set(&key->point_, x.get(), y.get()) != 1) return nullptr;
  return key;
}

bool Verify(std::span<const std::uint8_t> hash, const math::BigInt& r, const math::BigInt& s,
            const math::BigInt& x, const math::BigInt& y) {
  const auto key = newPublicKey(x, y);
  if (!key) return false;
  const CurveConstants& c = constants();
  mpz_srcptr n = c.n.get();
  if (r.Sign() <= 0 || r.Cmp(c.n) >= 0 || s.Sign() <= 0 || s.Cmp(c.n) >= 0) return false;

  Mpz w, u1, u2;
  mpz_invert(w.get(), s.get(), n);
  hashToInt(u1.get(), hash);
  mpz_mul(u1.get(), u1.get(), w.get());
  mpz_mod(u1.get(), u1.get(), n);
  mpz_mul(u2.get(), r.get(), w.get());
  mpz_mod(u2.get(), u2.get(), n);

  Scalar k2;
  if (!k2.set(u2.get())) return false;  // unreachable: r and w are units mod n
  Point q;
  ecc_point_mul(q.get(), k2.get(), key->nettle());
  Mpz qx, qy, rx;
  ecc_point_get(q.get(), qx.get(), qy.get());
  Scalar k1;
  if (k1.set(u1.get())) {
    Point g;
    ecc_point_mul_g(g.get(), k1.get());
    Mpz gx, gy;
    ecc_point_get(g.get(), gx.get(), gy.get());
    if (!sumX(rx.get(), gx.get(), gy.get(), qx.get(), qy.get())) return false;
  } else {
    mpz_set(rx.get(), qx.get());  // u1 = 0: the sum is u2 Q alone
  }
  mpz_mod(rx.get(), rx.get(), n);
  return mpz_cmp(rx.get(), r.get()) == 0;
}

}  // namespace ostrim::secp256r1
