#include "crypto/secp256r1/secp256r1.h"

#include <gtest/gtest.h>

namespace ostrim::secp256r1 {
namespace {

math::BigInt hexInt(const char* text) { return *math::BigInt::FromString(text, 16); }

const math::BigInt kP = hexInt("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
// The generator.
const math::BigInt kGx = hexInt("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
const math::BigInt kGy = hexInt("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");

TEST(Secp256r1, PublicKeyChecksItsCoordinates) {
  EXPECT_NE(newPublicKey(kGx, kGy), nullptr);
  const struct {
    const char* name;
    math::BigInt x, y;
  } refused[] = {
      {"x + p", kGx + kP, kGy},
      {"y + p", kGx, kGy + kP},
      {"x = p", kP, kGy},
      {"negative y", kGx, -(kP - kGy)},
      {"(0, 0)", 0, 0},
      {"off the curve", kGx, kGy + 1},
  };
  for (const auto& c : refused) EXPECT_EQ(newPublicKey(c.x, c.y), nullptr) << c.name;
  // -G is on the curve too.
  EXPECT_NE(newPublicKey(kGx, kP - kGy), nullptr);
}

// The private key 1: the public key is G, and with k = 1 the signature of e is r = Gx mod n,
// s = e + r (mod n).
TEST(Secp256r1, VerifiesAKnownSignature) {
  const math::BigInt n =
      hexInt("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  std::vector<std::uint8_t> hash(32, 0);
  hash[31] = 7;
  const math::BigInt r = kGx.Mod(n);
  const math::BigInt s = (math::BigInt(7) + r).Mod(n);
  EXPECT_TRUE(Verify(hash, r, s, kGx, kGy));
  EXPECT_FALSE(Verify(hash, r, s + 1, kGx, kGy));
  EXPECT_FALSE(Verify(hash, r, s, kGx + kP, kGy));
  EXPECT_FALSE(Verify(hash, r + n, s, kGx, kGy));
  // A hash of 0 makes u1 = 0, so the sum is u2 Q alone; with k = 1 its signature is s = r.
  std::vector<std::uint8_t> zero(32, 0);
  EXPECT_TRUE(Verify(zero, r, r, kGx, kGy));
}

}  // namespace
}  // namespace ostrim::secp256r1
