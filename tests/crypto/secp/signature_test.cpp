/*
 * Checks signature value bounds, public key recovery and verification against each other. The
 * vector tests assemble r, s and a recovery id into 65 bytes, recover the key with Ecrecover, and
 * compare its address with the known sender. The same r and s then go through
 * ValidateSignatureValues and VerifySignature, which treat a high s differently from recovery. The
 * last test fixes which error each malformed input gives. Tests whose vector file is absent are
 * skipped.
 */
#include "crypto/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hexutil/hex.h"
#include "crypto/curve_order.h"
#include "crypto/ecdsa_key.h"
#include "crypto/keccak.h"
#include "secp256k1/curve.h"
#include "secp256k1/secp256.h"
#include "vectors.h"

namespace ostrim::crypto {
namespace {

using testing::Bytes;
using testing::fromHex;
using testing::lower;
using u256::Int;

// Expects the 65-byte form that Ecrecover returns; its first byte, 0x04, is left out of the hash.
std::string addressOfKey(const Bytes& uncompressed) {
  const Bytes hash = Keccak256(std::span(uncompressed).subspan(1));
  return hexutil::Encode(std::span(hash).subspan(12));
}

TEST(ValidateSignatureValues, Bounds) {
  const Int one(1);
  const Int n = curveOrderN;
  const Int half = halfCurveOrderN;
  // v may only be 0 or 1, and r and s must lie from 1 to N - 1. Homestead further limits s, but
  // not r, to halfCurveOrderN, so r = N - 1 passes with it while s = N/2 + 1 does not.
  struct Case {
    const char* name;
    std::uint8_t v;
    Int r, s;
    bool homestead;
    bool want;
  } cases[] = {
      {"smallest values", 0, one, one, true, true},
      {"v = 1", 1, one, one, true, true},
      {"v = 2", 2, one, one, false, false},
      {"v = 27 (not yet reduced)", 27, one, one, false, false},
      {"r = 0", 0, Int(), one, false, false},
      {"s = 0", 0, one, Int(), false, false},
      {"s = N/2 with homestead", 0, one, half, true, true},
      {"s = N/2 + 1 with homestead", 0, one, half + one, true, false},
      {"s = N/2 + 1 without homestead", 0, one, half + one, false, true},
      {"r = N - 1", 0, n - one, one, true, true},
      {"r = N", 0, n, one, true, false},
      {"s = N - 1 without homestead", 0, one, n - one, false, true},
      {"s = N without homestead", 0, one, n, false, false},
      {"r = 2^256 - 1", 0, Int::Max(), one, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidateSignatureValues(c.v, c.r, c.s, c.homestead), c.want) << c.name;
  }
}

TEST(Ecrecover, Eip155Example) {
  const auto vec = testing::readVector("eip155.json");
  if (!vec) GTEST_SKIP() << "eip155.json not present";
  const Bytes hash = fromHex((*vec)["signing_hash"].get<std::string>());
  // The preimage is hashed as well, so a vector whose two fields disagree shows up here and not as
  // a wrong sender further down.
  EXPECT_EQ(Keccak256(fromHex((*vec)["signing_data"].get<std::string>())), hash);

  // Ecrecover takes r, s and the recovery id in that order: 32 + 32 + 1 = 65 bytes.
  Bytes sig = fromHex((*vec)["r_hex"].get<std::string>());
  const Bytes s = fromHex((*vec)["s_hex"].get<std::string>());
  sig.insert(sig.end(), s.begin(), s.end());
  sig.push_back((*vec)["recovery_id"].get<std::uint8_t>());
  ASSERT_EQ(sig.size(), 65u);

  const auto key = Ecrecover(hash, sig);
  ASSERT_TRUE(key) << key.error().message();
  ASSERT_EQ(key->size(), 65u);
  EXPECT_EQ((*key)[0], 0x04);
  EXPECT_EQ(addressOfKey(*key), lower((*vec)["sender"].get<std::string>()));

  // HexToECDSA refuses the x of a 0x prefix, so the first two characters are cut off.
  const auto priv = HexToECDSA((*vec)["private_key"].get<std::string>().substr(2));
  ASSERT_TRUE(priv);
  EXPECT_EQ(secp256k1::S256().Marshal(priv->PublicKey.X, priv->PublicKey.Y), *key);
  // Verification gets the key explicitly and has no use for the recovery id, so only the first 64
  // bytes are passed.
  EXPECT_TRUE(secp256k1::VerifySignature(*key, hash, std::span(sig).first(64)));
  EXPECT_TRUE(ValidateSignatureValues(sig[64], Int::FromBytes(std::span(sig).first(32)),
                                      Int::FromBytes(std::span(sig).subspan(32, 32)), true));
}

// Legacy transactions signed with v = 27 or 28: the signature is the tail of the signed RLP,
// v, then 0xa0 and r, then 0xa0 and s.
TEST(Ecrecover, LegacyTransactions) {
  const auto vec = testing::readVector("basic_secp256k1.json");
  if (!vec) GTEST_SKIP() << "basic_secp256k1.json not present";
  int highS = 0;
  for (const auto& tx : (*vec)["legacy_txs"]) {
    const Bytes signedTx = fromHex(tx["signed"].get<std::string>());
    // The tail has 1 + 1 + 32 + 1 + 32 = 67 bytes: v at 0, r at 2 to 33, s at 35 to 66. The two
    // 0xa0 bytes are RLP prefixes for 32-byte strings (0x80 + 32); checking them confirms that
    // neither value was shortened.
    ASSERT_GE(signedTx.size(), 67u);
    const std::span<const std::uint8_t> tail = std::span(signedTx).last(67);
    ASSERT_EQ(tail[1], 0xa0);
    ASSERT_EQ(tail[34], 0xa0);
    // 27 becomes recovery id 0 and 28 becomes 1, the form that Ecrecover and
    // ValidateSignatureValues work with.
    const std::uint8_t v = static_cast<std::uint8_t>(tail[0] - 27);
    ASSERT_EQ(tail[0], tx["v"].get<int>());
    const Int r = Int::FromBytes(tail.subspan(2, 32));
    const Int s = Int::FromBytes(tail.subspan(35, 32));

    Bytes sig(tail.begin() + 2, tail.begin() + 34);
    sig.insert(sig.end(), tail.begin() + 35, tail.end());
    sig.push_back(v);

    const Bytes hash = fromHex(tx["signing_hash"].get<std::string>());
    EXPECT_EQ(Keccak256(fromHex(tx["signing_preimage"].get<std::string>())), hash);
    const auto key = Ecrecover(hash, sig);
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(addressOfKey(*key), "0x" + tx["sender"].get<std::string>());
    EXPECT_TRUE(ValidateSignatureValues(v, r, s, false));

    // A high S passes recovery and the pre-homestead check, but neither the homestead check nor
    // verification; its low twin N - S passes both.
    const bool high = s > halfCurveOrderN;
    highS += high;
    EXPECT_EQ(ValidateSignatureValues(v, r, s, true), !high);
    EXPECT_EQ(secp256k1::VerifySignature(*key, hash, std::span(sig).first(64)), !high);
    if (high) {
      const Int low = curveOrderN - s;
      Bytes lowSig = sig;
      low.PutBytes32(std::span(lowSig).subspan<32, 32>());
      EXPECT_TRUE(secp256k1::VerifySignature(*key, hash, std::span(lowSig).first(64)));
      // Replacing s by N - s stands for the mirrored curve point, whose y has the other parity.
      // The recovery id must flip with it, or a different key would be recovered.
      lowSig[64] ^= 1;
      // A failed recovery turns into an empty vector, which is reported as a mismatch with the
      // key.
      EXPECT_EQ(Ecrecover(hash, lowSig).value_or(Bytes{}), *key);
    }
  }
  // Exactly one transaction has a high s. Without this count, vectors lacking one would leave the
  // branch above untested.
  EXPECT_EQ(highS, 1);
}

TEST(Ecrecover, PassesWrapperErrorsOn) {
  const Bytes hash(32, 1);
  // Both arguments have a wrong length, and the hash is the one reported, so it is checked first.
  EXPECT_EQ(Ecrecover(Bytes(31), Bytes(3)).error(), secp256k1::ErrInvalidMsgLen());
  EXPECT_EQ(Ecrecover(hash, Bytes(64)).error(), secp256k1::ErrInvalidSignatureLen());
  Bytes badId(65, 1);
  // Recovery ids run from 0 to 3, so 4 is the first one refused.
  badId[64] = 4;
  EXPECT_EQ(Ecrecover(hash, badId).error(), secp256k1::ErrInvalidRecoveryID());
  // Length and id 0 are acceptable here; recovery itself fails because r and s are zero.
  EXPECT_EQ(Ecrecover(hash, Bytes(65)).error(), secp256k1::ErrRecoverFailed());
}

}  // namespace
}  // namespace ostrim::crypto
