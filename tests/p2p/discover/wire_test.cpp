/*
 * Pins constants of the two discovery wire formats, the v4 public key encoding, and the texts of
 * the discovery errors. The sizes are compared with literal numbers, so a change to a struct or
 * constant that would alter the bytes on the wire fails here.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/ecdsa_key.h"
#include "p2p/discover/errors.h"
#include "p2p/discover/v4wire/v4wire.h"
#include "p2p/discover/v5wire/sizes.h"

namespace ostrim::p2p::discover {
namespace {

TEST(V5WireTest, PacketSizes) {
  EXPECT_EQ(v5wire::staticHeaderSize, 23u);
  EXPECT_EQ(v5wire::whoareyouAuthSize, 24u);
  EXPECT_EQ(v5wire::handshakeAuthHeadSize, 34u);
  EXPECT_EQ(v5wire::messageAuthSize, 32u);
  // 39 is the 23-byte static header plus the 16-byte masking IV in front of it.
  EXPECT_EQ(v5wire::staticPacketSize, 39u);
  // The in-memory layout may differ; the wire size must not follow it.
  EXPECT_NE(sizeof(v5wire::StaticHeader), v5wire::staticHeaderSize);
}

TEST(V4WireTest, PacketHeadSpace) {
  EXPECT_EQ(v4wire::packetHeadSpace.size(), 97u);
  EXPECT_TRUE(std::all_of(v4wire::packetHeadSpace.begin(), v4wire::packetHeadSpace.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST(V4WireTest, EncodePubkeyRightAlignsAndTruncates) {
  crypto::PublicKey key;
  key.X = math::BigInt(0x0102);
  // This value needs 33 bytes, and only the low 32 are kept, so the second half of the encoding
  // ends in 0x7f. X is 0x0102 and fills just bytes 30 and 31 of the first half.
  key.Y = math::BigInt(1).Lsh(256) + math::BigInt(0x7f);  // bit 256 is dropped
  const v4wire::PubkeyEncoded e = v4wire::EncodePubkey(key);
  v4wire::PubkeyEncoded want{};
  want[30] = 0x01;
  want[31] = 0x02;
  want[63] = 0x7f;
  EXPECT_EQ(e, want);
}

TEST(DiscoverErrorsTest, Texts) {
  init();
  EXPECT_EQ(ErrExpired().message(), "expired");
  EXPECT_EQ(ErrUnsolicitedReply().message(), "unsolicited reply");
  EXPECT_EQ(ErrUnknownNode().message(), "unknown node");
  EXPECT_EQ(expiredText(), "expired");
  EXPECT_EQ(unsolicitedReplyText(), "unsolicited reply");
  EXPECT_EQ(unknownNodeText(), "unknown node");
  EXPECT_EQ(&ErrExpired(), &ErrExpired());
}

}  // namespace
}  // namespace ostrim::p2p::discover
