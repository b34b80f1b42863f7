/*
 * Checks the ECIES parameter sets, the lookup from a curve to its set, and the error values. Each
 * set must agree with itself: its hash and cipher are created and their sizes compared with the
 * recorded numbers. Curves and errors are both matched by identity, so an equal copy of a curve
 * finds nothing, and an error accessor must give the same value on each call.
 */
#include "crypto/ecies/params.h"

#include <gtest/gtest.h>

namespace ostrim::crypto::ecies {
namespace {

TEST(EciesParams, TheThreeSets) {
  struct Case {
    const ECIESParams& p;
    primitives::HashID algo;
    int hashSize;
    std::int64_t keyLen;
  } cases[] = {
      {ECIES_AES128_SHA256(), primitives::HashID::SHA256, 32, 16},
      {ECIES_AES256_SHA384(), primitives::HashID::SHA384, 48, 32},
      {ECIES_AES256_SHA512(), primitives::HashID::SHA512, 64, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.p.hashAlgo, c.algo);
    // Ties the numeric ids to the table order: 5 for SHA-256, 6 for SHA-384 and 7 for SHA-512.
    // Reordering the rows breaks this check.
    EXPECT_EQ(static_cast<unsigned>(c.p.hashAlgo), 5u + (&c - cases));
    EXPECT_EQ(c.p.Hash()->Size(), c.hashSize);
    EXPECT_EQ(c.p.BlockSize, 16);
    EXPECT_EQ(c.p.KeyLen, c.keyLen);
    // Only the key's length matters here. AES has a 16-byte block for 16-byte and 32-byte keys
    // alike.
    auto block = c.p.Cipher(std::vector<std::uint8_t>(static_cast<std::size_t>(c.keyLen)));
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ((*block)->BlockSize(), c.p.BlockSize);
  }
}

TEST(EciesParams, CurveTableByIdentity) {
  init();
  EXPECT_EQ(DefaultCurve(), Curve(&secp256k1::S256()));
  EXPECT_EQ(ParamsFromCurve(DefaultCurve()), &ECIES_AES128_SHA256());
  // secp256k1 and P-256 share one record.
  EXPECT_EQ(ParamsFromCurve(&primitives::P256()), ParamsFromCurve(DefaultCurve()));
  EXPECT_EQ(ParamsFromCurve(&primitives::P384()), &ECIES_AES256_SHA384());
  EXPECT_EQ(ParamsFromCurve(&primitives::P521()), &ECIES_AES256_SHA512());

  // Objects that describe the same curves are not the table's keys.
  const secp256k1::BitCurve copy = secp256k1::S256();
  const primitives::Curve p256 = primitives::P256();
  EXPECT_EQ(ParamsFromCurve(&copy), nullptr);
  // The lookup goes by address, so a copy gives null even though its contents match.
  EXPECT_EQ(ParamsFromCurve(&p256), nullptr);
}

TEST(EciesParams, Errors) {
  // Holds the accessor functions and not their results, so that each can be called twice and the
  // two values compared.
  const std::pair<const Error& (*)(), const char*> cases[] = {
      {ErrImport, "ecies: failed to import key"},
      {ErrInvalidCurve, "ecies: invalid elliptic curve"},
      {ErrInvalidPublicKey, "ecies: invalid public key"},
      {ErrSharedKeyIsPointAtInfinity, "ecies: shared key is point at infinity"},
      {ErrSharedKeyTooBig, "ecies: shared key params are too big"},
      {ErrSharedTooLong, "ecies: shared secret is too long"},
      {ErrInvalidMessage, "ecies: invalid message"},
      {ErrUnsupportedECDHAlgorithm, "ecies: unsupported ECDH algorithm"},
      {ErrUnsupportedECIESParameters, "ecies: unsupported ECIES parameters"},
      {ErrInvalidKeyLen, "ecies: invalid key size (> 512) in ECIESParams"},
  };
  for (const auto& [err, text] : cases) {
    EXPECT_EQ(err().message(), text);
    EXPECT_EQ(err(), err());  // one value, compared by identity
  }
}

}  // namespace
}  // namespace ostrim::crypto::ecies
