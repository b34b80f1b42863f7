#include "crypto/secp256r1/secp256r1.h"

#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>

#include "crypto/primitives/elliptic.h"

namespace ostrim::secp256r1 {
namespace {

struct CurveConstants {
  math::BigInt p = *math::BigInt::FromString(
      "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", 16);
  math::BigInt b = *math::BigInt::FromString(
      "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b", 16);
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
  // Nettle checks 0 < r, s < n itself; negative values would not survive its conversion.
  if (r.Sign() <= 0 || s.Sign() <= 0) return false;
  dsa_signature sig;
  dsa_signature_init(&sig);
  mpz_set(sig.r, r.get());
  mpz_set(sig.s, s.get());
  const int ok = ecdsa_verify(key->nettle(), hash.size(), hash.data(), &sig);
  dsa_signature_clear(&sig);
  return ok == 1;
}

}  // namespace ostrim::secp256r1
