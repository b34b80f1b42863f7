/*
 * Exercises the path from private key text or bytes to a public key, and from a compressed public
 * key back to its point. HexToECDSA is checked through the address derived from its result,
 * toECDSA through scalars whose points are known from the generator, and DecompressPubkey through
 * a round trip with CompressPubkey. The refusals are compared by exact message, which also fixes
 * which check wins when an input breaks several rules. Some cases need a vector file and are
 * skipped without it.
 */
#include "crypto/ecdsa_key.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hexutil/hex.h"
#include "crypto/curve_order.h"
#include "crypto/keccak.h"
#include "secp256k1/curve.h"
#include "secp256k1/secp256.h"
#include "vectors.h"

namespace ostrim::crypto {
namespace {

using math::BigInt;
using testing::Bytes;
using testing::fromHex;
using testing::lower;

// The address of a key: the last 20 bytes of the Keccak-256 of X || Y.
std::string addressOf(const PublicKey& key) {
  const Bytes marshalled = key.Curve->Marshal(key.X, key.Y);
  // Marshal returns 65 bytes, of which the first is the format byte 0x04. It is not part of the
  // hashed data, so it is dropped; 64 bytes go into the hash.
  const Bytes hash = Keccak256(std::span(marshalled).subspan(1));
  return hexutil::Encode(std::span(hash).subspan(12));
}

TEST(HexToECDSA, WellKnownKeyGivesItsAddress) {
  const auto key =
      HexToECDSA("4646464646464646464646464646464646464646464646464646464646464646");
  ASSERT_TRUE(key) << key.error().message();
  // The comparison is by address: a key must point to the shared curve object and not to a copy
  // with equal parameters.
  EXPECT_EQ(key->PublicKey.Curve, &secp256k1::S256());
  std::string digits;
  // The scalar starts with the digit 4, so Text(16) has no leading zeros to lose and the full 64
  // digits can be compared.
  for (int i = 0; i < 32; ++i) digits += "46";
  EXPECT_EQ(key->D.Text(16), digits);
  EXPECT_EQ(addressOf(key->PublicKey), lower("0x9d8A62f656a8d1615C1294fd71e9CFb3E4855A4F"));
  EXPECT_TRUE(key->PublicKey.Curve->IsOnCurve(key->PublicKey.X, key->PublicKey.Y));
}

TEST(HexToECDSA, BasicTestsKeys) {
  const auto vectors = testing::readVector("basic_secp256k1.json");
  if (!vectors) GTEST_SKIP() << "basic_secp256k1.json not present";
  for (const auto& entry : (*vectors)["keys"]) {
    const auto key = HexToECDSA(entry["private_key"].get<std::string>());
    ASSERT_TRUE(key) << key.error().message();
    // The vector file stores addresses without a prefix, while hexutil::Encode writes one.
    EXPECT_EQ(addressOf(key->PublicKey), "0x" + entry["address"].get<std::string>());
    EXPECT_EQ(key->PublicKey.Curve->Marshal(key->PublicKey.X, key->PublicKey.Y),
              fromHex(entry["public_key_uncompressed"].get<std::string>()));
  }
}

TEST(HexToECDSA, Errors) {
  const std::string digits(64, 'a');
  // The rows fix the order of the checks. A bad character wins over a wrong length: "0x" plus 64
  // digits is 66 characters, yet the message names the x. An odd count of good digits (63) is a
  // hex data error, and only an even count reaches the length check. The range of the scalar comes
  // last.
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"0x" + digits, "invalid hex character 'x' in private key"},
      {"0x" + digits.substr(1), "invalid hex character 'x' in private key"},
      {digits.substr(2) + "zz", "invalid hex character 'z' in private key"},
      {digits.substr(1) + "g", "invalid hex character 'g' in private key"},
      {digits + " ", "invalid hex character ' ' in private key"},
      {digits.substr(1), "invalid hex data for private key"},
      {"", "invalid length, need 256 bits"},
      {digits.substr(2), "invalid length, need 256 bits"},
      {digits + "00", "invalid length, need 256 bits"},
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141",
       "invalid private key, >=N"},
      {std::string(64, 'F'), "invalid private key, >=N"},
      {std::string(64, '0'), "invalid private key, zero or negative"},
  };
  for (const Case& c : cases) {
    const auto got = HexToECDSA(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().message(), c.want) << c.in;
  }
}

TEST(ToECDSA, RangeOfTheScalar) {
  const secp256k1::BitCurve& curve = secp256k1::S256();
  Bytes nMinus1(32);
  // N - 1 is the largest scalar allowed. It multiplies G to -G, which has the same X as G and the
  // Y coordinate P - Gy.
  ASSERT_TRUE((curveOrderNBig() - BigInt(1)).FillBytes(nMinus1));
  const auto top = toECDSA(nMinus1, true);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->PublicKey.X, curve.Gx);
  EXPECT_EQ(top->PublicKey.Y, curve.P - curve.Gy);

  Bytes one(32);
  one[31] = 1;
  const auto g = toECDSA(one, true);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->D, BigInt(1));
  EXPECT_EQ(g->PublicKey.X, curve.Gx);
  EXPECT_EQ(g->PublicKey.Y, curve.Gy);

  // N is the first value above the range, so this and N - 1 above enclose the upper bound.
  Bytes n(32);
  ASSERT_TRUE(curveOrderNBig().FillBytes(n));
  EXPECT_EQ(toECDSA(n, true).error().message(), "invalid private key, >=N");
  EXPECT_EQ(toECDSA(Bytes(32), true).error().message(), "invalid private key, zero or negative");
  // The 31 bytes are all 1, which makes a scalar within range; only the strict length rule can
  // refuse it.
  EXPECT_EQ(toECDSA(Bytes(31, 1), true).error().message(), "invalid length, need 256 bits");
}

TEST(ToECDSA, LenientLengths) {
  // Leading zero bytes beyond 32 do not change the key.
  Bytes padded(33);
  padded[32] = 1;
  const auto key = toECDSA(padded, false);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(key->PublicKey.X, secp256k1::S256().Gx);
  // Without the strict flag a short input is read as a big-endian number, so the single byte 2
  // must give the same key as 31 zero bytes followed by 2.
  EXPECT_EQ(toECDSA(Bytes{2}, false)->PublicKey.X, toECDSA([] {
                                                      Bytes b(32);
                                                      b[31] = 2;
                                                      return b;
                                                    }(), true)->PublicKey.X);
  Bytes big(33);
  // The value is 2^256. Its low 32 bytes are all zero, so code that cut the input to 32 bytes
  // would report zero here instead of >=N.
  big[0] = 1;
  EXPECT_EQ(toECDSA(big, false).error().message(), "invalid private key, >=N");
  EXPECT_EQ(toECDSA({}, false).error().message(), "invalid private key, zero or negative");
}

TEST(DecompressPubkey, KeysOnTheCurve) {
  const auto priv =
      HexToECDSA("c85ef7d79691fe79573b1a7064c19c1a9819ebdbd1faaab1a8ec92344438aaf4");
  ASSERT_TRUE(priv);
  const Bytes compressed = secp256k1::CompressPubkey(priv->PublicKey.X, priv->PublicKey.Y);
  const auto key = DecompressPubkey(compressed);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(key->Curve, &secp256k1::S256());
  EXPECT_EQ(key->X, priv->PublicKey.X);
  EXPECT_EQ(key->Y, priv->PublicKey.Y);

  // In order: no bytes, 33 bytes with prefix 0 where a compressed key has 2 or 3, a key one byte
  // short, and the 65-byte uncompressed form, which this function does not take.
  for (const Bytes& bad : {Bytes{}, Bytes(33), Bytes(compressed.begin(), compressed.end() - 1),
                           secp256k1::S256().Marshal(key->X, key->Y)}) {
    const auto got = DecompressPubkey(bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "invalid public key");
  }
}

}  // namespace
}  // namespace ostrim::crypto
