/*
 * Checks recovery, verification and key compression in the wrapper against signatures and keys
 * that libsecp256k1 makes directly from seed-derived secrets. signRecoverable supplies a 65-byte
 * signature, whose first 64 bytes serve for verification, and publicKeyOf supplies the expected
 * key in either length. The rejection tests set damaged copies and wrong lengths beside the good
 * values. Recovery reports an error with a message, verification gives false, and decompression
 * gives an empty optional.
 */
#include "secp256k1/secp256.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_keys.h"

namespace ostrim::secp256k1 {
namespace {

using math::BigInt;
using testing::Bytes;
using testing::hashFor;
using testing::publicKeyOf;
using testing::secretFor;
using testing::signRecoverable;

TEST(RecoverPubkey, RecoversTheSigner) {
  for (std::uint8_t seed = 0; seed < 16; ++seed) {
    const auto secret = secretFor(seed);
    const auto hash = hashFor(seed);
    const Bytes sig = signRecoverable(secret, hash);
    ASSERT_EQ(sig.size(), 65u);
    const auto key = RecoverPubkeyWithContext(sharedContext(), hash, sig, {});
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(*key, publicKeyOf(secret, false)) << int(seed);

    // Another hash recovers some other key, never the signer's.
    const auto other = RecoverPubkeyWithContext(sharedContext(), hashFor(seed + 100), sig, {});
    // Recovery with a foreign hash may also fail outright, which is just as acceptable, so only a
    // successful result is compared.
    if (other) {
      EXPECT_NE(*other, publicKeyOf(secret, false));
    }
  }
}

TEST(RecoverPubkey, ChecksInOrder) {
  const auto hash = hashFor(1);
  const Bytes good = signRecoverable(secretFor(1), hash);
  Bytes badId = good;
  // Recovery ids run from 0 to 3, so 4 is the first one out of range.
  badId[64] = 4;
  Bytes zeroR = good;
  std::fill(zeroR.begin(), zeroR.begin() + 32, 0);
  Bytes overflowS = good;
  std::fill(overflowS.begin() + 32, overflowS.begin() + 64, 0xff);

  const Bytes hash32(hash.begin(), hash.end());
  const Bytes hash31(hash.begin(), hash.end() - 1);
  // Rows with two faults pin the order of the checks: hash length comes before signature length
  // and recovery id, and signature length before recovery id. Bytes(66, 9) is too long and also
  // has 9 in the id byte, and the length error must win.
  struct Case {
    const char* name;
    Bytes msg;
    Bytes sig;
    const Error& want;
    const char* text;
  } cases[] = {
      {"short hash, short signature", hash31, Bytes(64), ErrInvalidMsgLen(),
       "invalid message length, need 32 bytes"},
      {"short hash, bad id", hash31, badId, ErrInvalidMsgLen(),
       "invalid message length, need 32 bytes"},
      {"long signature, bad id", hash32, Bytes(66, 9), ErrInvalidSignatureLen(),
       "invalid signature length"},
      {"empty signature", hash32, Bytes{}, ErrInvalidSignatureLen(), "invalid signature length"},
      {"recovery id 4", hash32, badId, ErrInvalidRecoveryID(), "invalid signature recovery id"},
      {"recovery id 255", hash32, [&] { Bytes s = good; s[64] = 255; return s; }(),
       ErrInvalidRecoveryID(), "invalid signature recovery id"},
      {"zero r", hash32, zeroR, ErrRecoverFailed(), "recovery failed"},
      {"s above the order", hash32, overflowS, ErrRecoverFailed(), "recovery failed"},
  };
  for (const Case& c : cases) {
    const auto got = RecoverPubkeyWithContext(sharedContext(), c.msg, c.sig, {});
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.want) << c.name;
    EXPECT_EQ(got.error().message(), c.text) << c.name;
  }
}

TEST(RecoverPubkey, AppendsToTheBuffer) {
  const auto secret = secretFor(2);
  const auto hash = hashFor(2);
  const Bytes sig = signRecoverable(secret, hash);
  Bytes want{1, 2, 3};
  const Bytes key = publicKeyOf(secret, false);
  want.insert(want.end(), key.begin(), key.end());

  // Room for the key: written in place, no new buffer.
  Bytes roomy{1, 2, 3};
  // The 3 bytes already present plus the 65-byte uncompressed key make 68.
  roomy.reserve(68);
  const std::uint8_t* before = roomy.data();
  // The move hands over the buffer itself, so the pointer taken before shows whether the key was
  // written into it.
  auto got = RecoverPubkeyWithContext(sharedContext(), hash, sig, std::move(roomy));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, want);
  EXPECT_EQ(got->data(), before);

  // No room: a new buffer starting with a copy.
  Bytes tight{1, 2, 3};
  tight.shrink_to_fit();
  got = RecoverPubkeyWithContext(sharedContext(), hash, sig, tight);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, want);
  EXPECT_EQ(tight, (Bytes{1, 2, 3}));
}

// S' = N - S signs the same hash under the same key, but verification takes only the low form.
Bytes highS(const Bytes& sig64) {
  // R in bytes 0 to 31 stays as it is; only S in bytes 32 to 63 is replaced.
  const BigInt s = BigInt::FromBytes(std::span(sig64).subspan(32, 32));
  Bytes out = sig64;
  EXPECT_TRUE((S256().N - s).FillBytes(std::span(out).subspan(32, 32)));
  return out;
}

TEST(VerifySignature, AcceptsOnlyWellFormedLowSSignatures) {
  const auto secret = secretFor(3);
  const auto hash = hashFor(3);
  const Bytes sig65 = signRecoverable(secret, hash);
  const Bytes sig(sig65.begin(), sig65.begin() + 64);
  const Bytes key = publicKeyOf(secret, false);
  const Bytes compressed = publicKeyOf(secret, true);
  const Bytes msg(hash.begin(), hash.end());
  Bytes hybrid = key;
  // A hybrid key is the uncompressed form with the parity of Y in its prefix: 0x06 when the last
  // byte of Y is even, 0x07 when it is odd.
  hybrid[0] = static_cast<std::uint8_t>(0x06 | (key[64] & 1));

  EXPECT_TRUE(VerifySignature(key, msg, sig));
  EXPECT_TRUE(VerifySignature(compressed, msg, sig));
  EXPECT_TRUE(VerifySignature(hybrid, msg, sig));

  const Bytes high = highS(sig);
  Bytes high65 = high;
  // Negating S corresponds to the nonce point with the opposite Y parity, so the lowest bit of the
  // recovery id has to flip with it: 0 becomes 1, 2 becomes 3.
  high65.push_back(static_cast<std::uint8_t>(sig65[64] ^ 1));
  // The high form is a valid signature: recovery still finds the signer.
  EXPECT_EQ(RecoverPubkeyWithContext(sharedContext(), msg, high65, {}).value_or(Bytes{}), key);

  // Each row spoils one of the three inputs and keeps the other two valid, so an accepted row
  // points at the check that is missing.
  struct Case {
    const char* name;
    Bytes key, msg, sig;
  } cases[] = {
      {"65-byte signature", key, msg, sig65},
      {"63-byte signature", key, msg, Bytes(sig.begin(), sig.end() - 1)},
      {"empty key", {}, msg, sig},
      {"31-byte hash", key, Bytes(msg.begin(), msg.end() - 1), sig},
      {"high S", key, msg, high},
      {"other key", publicKeyOf(secretFor(4), false), msg, sig},
      {"other hash", key, [] { auto h = hashFor(9); return Bytes(h.begin(), h.end()); }(), sig},
      {"key not on the curve", [&] { Bytes k = key; k[64] ^= 1; return k; }(), msg, sig},
      {"key with a bad prefix", [&] { Bytes k = key; k[0] = 0x05; return k; }(), msg, sig},
      {"r at the order", key, msg, [&] {
         // A valid r lies in 1..N-1, so N itself is the smallest value that is too large.
         Bytes s = sig;
         EXPECT_TRUE(S256().N.FillBytes(std::span(s).first(32)));
         return s;
       }()},
  };
  for (const Case& c : cases) EXPECT_FALSE(VerifySignature(c.key, c.msg, c.sig)) << c.name;
}

TEST(DecompressPubkey, CompressedKeysOnly) {
  const auto secret = secretFor(5);
  const Bytes key = publicKeyOf(secret, false);
  const Bytes compressed = publicKeyOf(secret, true);
  const auto p = DecompressPubkey(compressed);
  ASSERT_TRUE(p);
  // An uncompressed key is one prefix byte, X in bytes 1 to 32 and Y in bytes 33 to 64.
  EXPECT_EQ(p->X, BigInt::FromBytes(std::span(key).subspan(1, 32)));
  EXPECT_EQ(p->Y, BigInt::FromBytes(std::span(key).subspan(33, 32)));
  EXPECT_TRUE(S256().IsOnCurve(p->X, p->Y));

  Bytes prefix04 = compressed;
  prefix04[0] = 0x04;
  // An X of 32 bytes 0xff is above the field prime, so it names no field element even though
  // length and prefix are right.
  Bytes xTooLarge(33, 0xff);
  xTooLarge[0] = 0x02;
  EXPECT_EQ(DecompressPubkey(Bytes(compressed.begin() + 1, compressed.end())), std::nullopt);
  EXPECT_EQ(DecompressPubkey(key), std::nullopt);
  EXPECT_EQ(DecompressPubkey(prefix04), std::nullopt);
  EXPECT_EQ(DecompressPubkey(xTooLarge), std::nullopt);
  EXPECT_EQ(DecompressPubkey({}), std::nullopt);
}

TEST(CompressPubkey, RoundTripsWithDecompress) {
  for (std::uint8_t seed = 10; seed < 20; ++seed) {
    const Bytes key = publicKeyOf(secretFor(seed), false);
    const BigInt x = BigInt::FromBytes(std::span(key).subspan(1, 32));
    const BigInt y = BigInt::FromBytes(std::span(key).subspan(33, 32));
    const Bytes c = CompressPubkey(x, y);
    EXPECT_EQ(c, publicKeyOf(secretFor(seed), true));
    // Bit 0 of Y picks the prefix, which is all that decompression has to tell Y from its
    // negative.
    EXPECT_EQ(c[0], y.Bit(0) ? 0x03 : 0x02);
    EXPECT_EQ(DecompressPubkey(c), (Point{x, y}));
  }
}

TEST(CompressPubkeyDeathTest, PointOffTheCurveIsFatal) {
  // The threadsafe style runs the test binary again for the child instead of continuing from a
  // plain fork, which matters if threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The point (1, 1) misses the curve y^2 = x^3 + 7, since 1 is not 8.
  EXPECT_EXIT((void)CompressPubkey(BigInt(1), BigInt(1)), ::testing::ExitedWithCode(2),
              "^libsecp256k1 error\n$");
}

}  // namespace
}  // namespace ostrim::secp256k1
