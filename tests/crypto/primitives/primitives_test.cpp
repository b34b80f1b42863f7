/*
 * Checks hashes, AES and the elliptic curve table of the primitives layer against fixed answers.
 * Hashes are looked up by id and fed in pieces, AES blocks go through encryption and back, and the
 * curves are compared by address and by field. The tests share no data, but the hash test calls
 * init() before it uses the registry.
 */
#include <gtest/gtest.h>

#include "common/hexutility/hex.h"
#include "crypto/primitives/aes.h"
#include "crypto/primitives/elliptic.h"
#include "crypto/primitives/hash.h"
#include "crypto/primitives/sha2.h"

namespace ostrim::crypto::primitives {
namespace {

using Bytes = std::vector<std::uint8_t>;
Bytes hex(std::string_view s) { return hexutility::FromHex(s); }

TEST(Sha2, DigestsThroughTheRegistry) {
  init();
  const Bytes abc{'a', 'b', 'c'};
  struct Case {
    HashID id;
    int size, block;
    const char* digest;
  } cases[] = {
      {HashID::SHA256, 32, 64, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {HashID::SHA384, 48, 128,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {HashID::SHA512, 64, 128,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    auto h = New(c.id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Size(), c.size);
    EXPECT_EQ(h->BlockSize(), c.block);
    // The message abc arrives split as a and bc, so a digest that depended on how the writes are
    // divided would fail here.
    h->Write(Bytes{'a'});
    h->Write(Bytes{'b', 'c'});
    EXPECT_EQ(h->Sum({}), hex(c.digest));
    EXPECT_EQ(h->Sum({}), hex(c.digest));  // Sum leaves the state alone
    h->Reset();
    h->Write(abc);
    // Sum appends the digest to the bytes it is given: one prefix byte and a 32-byte SHA-256
    // digest make 33.
    EXPECT_EQ(h->Sum({7}).size(), 1u + c.size);
  }
  // An id can exist without an implementation behind it. New then returns null, so callers have to
  // check Available or the result.
  EXPECT_FALSE(Available(HashID::RIPEMD160));
  EXPECT_EQ(New(HashID::RIPEMD160), nullptr);
}

TEST(Aes, Fips197Vectors) {
  const Bytes plain = hex("00112233445566778899aabbccddeeff");
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    auto block = NewAESCipher(hex(c.key));
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ((*block)->BlockSize(), 16);
    Bytes out(16);
    (*block)->Encrypt(out, plain);
    EXPECT_EQ(out, hex(c.cipher));
    (*block)->Decrypt(out, out);
    // Decrypt was given out as both target and source, so this also requires that it works in
    // place.
    EXPECT_EQ(out, plain);
  }
  // AES keys have 16, 24 or 32 bytes. The error has to report the length that was passed.
  auto bad = NewAESCipher(Bytes(15));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "crypto/aes: invalid key size 15");
}

TEST(Elliptic, OneObjectPerCurve) {
  // Each call must return the same object, which lets callers compare curves by address.
  EXPECT_EQ(&P256(), &P256());
  EXPECT_NE(P256().nettle, P384().nettle);
  EXPECT_EQ(P256().BitSize, 256);
  EXPECT_EQ(P384().Name, "P-384");
  EXPECT_EQ(P521().BitSize, 521);
}

}  // namespace
}  // namespace ostrim::crypto::primitives
