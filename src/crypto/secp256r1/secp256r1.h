#pragma once
// ECDSA verification over NIST P-256 (secp256r1). The public key's coordinates are checked here,
// range and curve equation, before Nettle sees them: a library that reduces x + p to x would
// otherwise accept a key that is not the one the caller gave.

#include <cstdint>
#include <memory>
#include <span>

#include <nettle/ecc.h>

#include "common/math/bigint.h"

namespace ostrim::secp256r1 {

// A P-256 point with both coordinates below p, on the curve and not (0, 0).
class PublicKey {
  struct Token {};

 public:
  explicit PublicKey(Token);
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;
  ~PublicKey();

  const ::ecc_point* nettle() const { return &point_; }

 private:
  friend std::unique_ptr<PublicKey> newPublicKey(const math::BigInt& x, const math::BigInt& y);

  ::ecc_point point_;
};

// The key at (x, y), or none when the point is not on P-256 (a coordinate negative or not below
// p, the curve equation failing) or is (0, 0).
std::unique_ptr<PublicKey> newPublicKey(const math::BigInt& x, const math::BigInt& y);

// Whether (r, s) is a valid signature of hash under the key (x, y): false for any key newPublicKey
// refuses and for r or s outside 1 to n - 1. The hash becomes an integer as FIPS 186-4 says
// (its leftmost 256 bits). The sum u1 G + u2 Q is formed with complete addition, so a signature
// for which u1 G = u2 Q verifies as it should.
bool Verify(std::span<const std::uint8_t> hash, const math::BigInt& r, const math::BigInt& s,
            const math::BigInt& x, const math::BigInt& y);

}  // namespace ostrim::secp256r1
