/*
 * Tests the "v4" identity scheme, the secp256k1 record entry, the scheme maps and the null scheme.
 * Records come from the vector file, or are built here and signed by the helpers in sign.h, and
 * are then checked by the scheme or by a map that picks the scheme from the record's "id" pair.
 * Decoding a record does not verify it, so the tests call VerifySignature as a separate step. The
 * vector tests are skipped when the file is absent.
 */
#include "p2p/enode/idscheme.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../enr/enr_vectors.h"
#include "base/format.h"
#include "crypto/ecdsa_key.h"
#include "p2p/discover/v4wire/v4wire.h"
#include "p2p/enode/null_scheme.h"
#include "rlp/rlp.h"
#include "sign.h"

namespace ostrim::p2p::enode {
namespace {

using testing::Bytes;
using testing::Secret;

const V4ID kV4;

// Builds a signed record with an ID, a public key and a UDP port. The signature covers the
// sequence number and the pairs, and Set and SetSeq drop an existing one, so signing has to come
// last.
enr::Record signedV4(const Secret& secret, std::uint64_t seq) {
  enr::Record r;
  r.Set(enr::ID("v4"));
  r.Set(Secp256k1(testing::publicKeyOf(secret)));
  std::uint16_t udp = 30303;
  r.Set(enr::WithEntry("udp", udp));
  r.SetSeq(seq);
  // SetSig runs the scheme's check before it stores the signature, so a mismatch between signer
  // and scheme shows up here.
  const Error err = r.SetSig(&kV4, testing::signContent(r, secret));
  EXPECT_FALSE(err) << err.message();
  return r;
}

TEST(V4IDTest, PublishedRecordsVerify) {
  const auto all = enr::testing::loadVectors();
  if (!all) GTEST_SKIP() << "no " << enr::testing::vectorFile();
  for (const auto& v : enr::testing::recordVectors(*all)) {
    SCOPED_TRACE(v.name);
    enr::Record r;
    ASSERT_FALSE(rlp::DecodeBytes(v.rlp, r));
    EXPECT_FALSE(r.VerifySignature(knownSchemes()));
    // The map and the scheme used directly must agree, both on the signature and on the node
    // address below.
    EXPECT_FALSE(r.VerifySignature(kV4));
    const ID want = ParseID(v.nodeID).value();
    EXPECT_EQ(kV4.NodeAddr(r), want.Bytes());
    EXPECT_EQ(knownSchemes().NodeAddr(r), want.Bytes());

    Secp256k1 key;
    ASSERT_FALSE(r.Load(key));
    EXPECT_EQ(PubkeyToIDV4(key.Key), want);
    const discover::v4wire::PubkeyEncoded enc = discover::v4wire::EncodePubkey(key.Key);
    // The vector's key carries a leading tag byte that the 64-byte wire form leaves out.
    EXPECT_EQ(Bytes(v.publicKeyUncompressed.begin() + 1, v.publicKeyUncompressed.end()),
              Bytes(enc.begin(), enc.end()));
    EXPECT_EQ(rlp::EncodeToBytes(r).value(), v.rlp);
  }
}

TEST(V4IDTest, NoFlippedByteVerifies) {
  const auto all = enr::testing::loadVectors();
  if (!all) GTEST_SKIP() << "no " << enr::testing::vectorFile();
  for (const auto& v : enr::testing::recordVectors(*all)) {
    SCOPED_TRACE(v.name);
    // The signature is found by its content, so the test does not depend on the length of the list
    // header before it.
    const auto at = std::search(v.rlp.begin(), v.rlp.end(), v.signature.begin(), v.signature.end());
    ASSERT_NE(at, v.rlp.end());
    const std::size_t sigStart = static_cast<std::size_t>(at - v.rlp.begin());
    for (std::size_t i = 0; i < v.rlp.size(); ++i) {
      Bytes flipped = v.rlp;
      flipped[i] ^= 0x01;
      enr::Record r;
      const Error decodeErr = rlp::DecodeBytes(flipped, r);
      // A record that fails to decode has nothing to verify, so the empty error stands in and the
      // decode error alone satisfies the check.
      const Error verifyErr = decodeErr ? Error() : r.VerifySignature(knownSchemes());
      EXPECT_TRUE(decodeErr || verifyErr) << "byte " << i << " flipped still verifies";
      // These bytes are the payload of an RLP string, so flipping one cannot break the structure.
      // Decoding must succeed and the signature check must be what fails.
      if (i >= sigStart && i < sigStart + v.signature.size()) {
        EXPECT_FALSE(decodeErr) << i;
        EXPECT_EQ(verifyErr, enr::ErrInvalidSig()) << i;
        EXPECT_EQ(verifyErr.message(), "invalid signature on node record");
      }
    }
    // A flipped byte in a value the key does not depend on ("ip").
    const Bytes ip{0x84, 0x7f, 0x00, 0x00, 0x01};
    // The pattern is an RLP header for four bytes followed by 127.0.0.1. Offset 4 is the last
    // address byte, which the flip turns from 1 to 0. The record still decodes and its key is
    // unchanged, so only the signed content differs.
    const auto ipAt = std::search(v.rlp.begin(), v.rlp.end(), ip.begin(), ip.end());
    ASSERT_NE(ipAt, v.rlp.end());
    Bytes flipped = v.rlp;
    flipped[static_cast<std::size_t>(ipAt - v.rlp.begin()) + 4] ^= 0x01;
    enr::Record r;
    ASSERT_FALSE(rlp::DecodeBytes(flipped, r));
    EXPECT_EQ(r.VerifySignature(knownSchemes()), enr::ErrInvalidSig());
  }
}

TEST(V4IDTest, KnownKeysGiveKnownIDs) {
  const auto all = enr::testing::loadVectors();
  if (!all) GTEST_SKIP() << "no " << enr::testing::vectorFile();
  std::vector<std::pair<std::string, std::string>> keys = {
      {(*all)["eip778_example"]["private_key"], (*all)["eip778_example"]["node_id"]},
      {(*all)["discv5_test_nodes"]["node-a"]["private_key"],
       (*all)["discv5_test_nodes"]["node-a"]["node_id"]},
      {(*all)["discv5_test_nodes"]["node-b"]["private_key"],
       (*all)["discv5_test_nodes"]["node-b"]["node_id"]},
  };
  for (const auto& [priv, id] : keys) {
    const auto key = crypto::HexToECDSA(priv);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(PubkeyToIDV4(key->PublicKey).String(), id);
  }
}

TEST(V4IDTest, FreshlySignedRecordRoundTrips) {
  // secretFor is deterministic: seed 3 gives the bytes 4, 11, 18 and so on, so a failure can be
  // repeated.
  const Secret secret = testing::secretFor(3);
  const enr::Record r = signedV4(secret, 9);
  ASSERT_TRUE(r.Signature().has_value());
  const Bytes enc = rlp::EncodeToBytes(r).value();
  enr::Record back;
  ASSERT_FALSE(rlp::DecodeBytes(enc, back));
  EXPECT_FALSE(back.VerifySignature(knownSchemes()));
  EXPECT_EQ(knownSchemes().NodeAddr(back), PubkeyToIDV4(testing::publicKeyOf(secret)).Bytes());
  EXPECT_EQ(back.Seq(), 9u);
}

// Each case departs from a valid record and signature in one respect, so the error can be traced
// to that change.
TEST(V4IDTest, VerifyFailures) {
  const Secret secret = testing::secretFor(5);
  enr::Record r = signedV4(secret, 1);
  const Bytes sig = *r.Signature();

  enr::Record noKey;
  noKey.Set(enr::ID("v4"));
  // The missing key is reported as a lookup error and not as a bad signature. NodeAddr has no
  // error to return, so it answers with an empty address.
  const Error missing = kV4.Verify(noKey, sig);
  EXPECT_TRUE(enr::IsNotFound(missing));
  EXPECT_EQ(missing.message(), "missing ENR key \"secp256k1\"");
  EXPECT_TRUE(kV4.NodeAddr(noKey).empty());

  // The same valid key in its 65-byte form is refused, because the scheme takes only the 33-byte
  // compressed point.
  enr::Record uncompressed = r;
  s256raw raw;
  raw.bytes = testing::uncompressedOf(secret);
  uncompressed.Set(raw);
  EXPECT_EQ(kV4.Verify(uncompressed, sig), ErrInvalidPublicKey());
  EXPECT_EQ(ErrInvalidPublicKey().message(), "invalid public key");

  // A signature must be exactly 64 bytes, R then S. One with a recovery byte appended is refused,
  // and so is an empty one.
  Bytes withRecID = sig;
  withRecID.push_back(0);
  EXPECT_EQ(kV4.Verify(r, withRecID), enr::ErrInvalidSig());
  EXPECT_EQ(kV4.Verify(r, Bytes{}), enr::ErrInvalidSig());

  // The same signature with S replaced by N - S is valid ECDSA but not lower-S.
  const math::BigInt n = math::BigInt::FromBytes(
      enr::testing::fromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"));
  // S is the second half of the signature; R is left as it is.
  const math::BigInt s = math::BigInt::FromBytes(std::span<const std::uint8_t>(sig).subspan(32));
  Bytes high = sig;
  ASSERT_TRUE((n - s).FillBytes(std::span<std::uint8_t>(high).subspan(32)));
  // Accepting both S and N - S would give one record two valid encodings, so only the lower value
  // passes.
  EXPECT_EQ(kV4.Verify(r, high), enr::ErrInvalidSig());

  // A signature by another key.
  EXPECT_EQ(kV4.Verify(r, testing::signContent(r, testing::secretFor(6))), enr::ErrInvalidSig());

  // SetSig refuses a bad signature and keeps the record.
  enr::Record copy = r;
  // The copy was already signed, so equal encodings show that the old signature survived the
  // refused call.
  EXPECT_EQ(copy.SetSig(&kV4, high), enr::ErrInvalidSig());
  EXPECT_EQ(rlp::EncodeToBytes(copy).value(), rlp::EncodeToBytes(r).value());
}

TEST(Secp256k1EntryTest, EncodesTheCompressedPoint) {
  const Secret secret = testing::secretFor(8);
  const Secp256k1 entry(testing::publicKeyOf(secret));
  const Bytes enc = rlp::EncodeToBytes(entry).value();
  ASSERT_EQ(enc.size(), 34u);
  // 0xA1 is 0x80 + 33, the header of the compressed point: a tag byte and 32 bytes of X.
  EXPECT_EQ(enc[0], 0xA1);
  const Bytes full = testing::uncompressedOf(secret);
  // The tag tells the parity of Y, whose lowest byte is the last of the 65: 0x03 for odd, 0x02 for
  // even.
  EXPECT_EQ(enc[1], (full[64] & 1) ? 0x03 : 0x02);
  EXPECT_TRUE(std::equal(enc.begin() + 2, enc.end(), full.begin() + 1));

  Secp256k1 back;
  ASSERT_FALSE(rlp::DecodeBytes(enc, back));
  EXPECT_EQ(back.Key.X, entry.Key.X);
  EXPECT_EQ(back.Key.Y, entry.Key.Y);
  // Decoding must set the curve as well as the coordinates.
  EXPECT_NE(back.Key.Curve, nullptr);
}

TEST(Secp256k1EntryTest, DecodeFailures) {
  // The RLP header is correct for 33 bytes, so the fault is in the point: tag 0x04 belongs to the
  // uncompressed form.
  Bytes bad04(34, 0x11);
  bad04[0] = 0xA1;
  bad04[1] = 0x04;
  Secp256k1 e;
  EXPECT_EQ(rlp::DecodeBytes(bad04, e), ErrInvalidPublicKey());

  // The tag is valid, but an X of 32 bytes 0xff is larger than the field prime, so no point has
  // it.
  Bytes notOnCurve(34, 0xff);
  notOnCurve[0] = 0xA1;
  notOnCurve[1] = 0x02;
  EXPECT_EQ(rlp::DecodeBytes(notOnCurve, e), ErrInvalidPublicKey());

  // A list fails on its kind before any point is parsed, so the RLP error comes through unchanged.
  const Bytes list{0xC1, 0x01};
  EXPECT_EQ(rlp::DecodeBytes(list, e), rlp::ErrNotStringOrByte());

  // Through a record, the failure names the key.
  enr::Record r;
  // The header byte is skipped because the entry adds its own when the bytes are stored. Stored as
  // plain bytes, the bad point is not checked until Load reads it as a key.
  const Bytes value(bad04.begin() + 1, bad04.end());
  r.Set(enr::WithEntry("secp256k1", value));
  EXPECT_EQ(r.Load(e).message(), "ENR key \"secp256k1\": invalid public key");
}

TEST(Secp256k1EntryDeathTest, KeyOffTheCurveEndsProcess) {
  // (1, 1) is off the curve, since y² is 1 while x³ + 7 is 8. Set has no error to return, so an
  // entry that cannot be encoded ends the process with status 2.
  crypto::PublicKey off{&secp256k1::S256(), math::BigInt(1), math::BigInt(1)};
  enr::Record r;
  EXPECT_EXIT(r.Set(Secp256k1(off)), ::testing::ExitedWithCode(2), "");
}

TEST(SchemeMapTest, OnlyV4IsKnown) {
  EXPECT_NE(knownSchemes().find("v4"), nullptr);
  EXPECT_EQ(knownSchemes().find("null"), nullptr);
  EXPECT_EQ(knownSchemes().schemes().size(), 1u);

  // A record that claims the null scheme is rejected unless the test map is used.
  enr::Record r;
  r.Set(enr::ID("null"));
  // The map used for tests accepts these two bytes as a signature, which is what lets the record
  // be encoded at all.
  ASSERT_FALSE(r.SetSig(&testSchemes(), Bytes{0xde, 0xad}));
  const Bytes enc = rlp::EncodeToBytes(r).value();
  enr::Record back;
  // Decoding does not look up the scheme, so the record gets this far and is refused only on
  // verification.
  ASSERT_FALSE(rlp::DecodeBytes(enc, back));
  EXPECT_EQ(back.VerifySignature(knownSchemes()), enr::ErrInvalidSig());
  EXPECT_TRUE(knownSchemes().NodeAddr(back).empty());
  EXPECT_FALSE(back.VerifySignature(testSchemes()));

  enr::Record unknown;
  unknown.Set(enr::ID("v5"));
  // An unregistered scheme and a record with no "id" both give the same error as a bad signature.
  EXPECT_EQ(knownSchemes().Verify(unknown, Bytes(64, 1)), enr::ErrInvalidSig());
  enr::Record none;
  EXPECT_EQ(knownSchemes().Verify(none, Bytes(64, 1)), enr::ErrInvalidSig());
}

TEST(NullIDTest, AcceptsAnythingAndReadsItsAddress) {
  const NullID null;
  enr::Record r;
  EXPECT_FALSE(null.Verify(r, Bytes{}));
  EXPECT_FALSE(null.Verify(r, Bytes(100, 7)));
  // Without a "nulladdr" pair the address is 32 zero bytes, where the v4 scheme gives an empty
  // one.
  EXPECT_EQ(null.NodeAddr(r), Bytes(32, 0));

  const ID addr = ParseID("0x" + std::string(62, '0') + "2a").value();
  r.Set(enr::WithEntry("nulladdr", addr));
  EXPECT_EQ(null.NodeAddr(r), addr.Bytes());

  const Bytes shortAddr{1, 2, 3};
  // Three bytes cannot be read as an ID, so the address falls back to the zero one.
  r.Set(enr::WithEntry("nulladdr", shortAddr));
  EXPECT_EQ(null.NodeAddr(r), Bytes(32, 0));
}

}  // namespace
}  // namespace ostrim::p2p::enode
