/*
 * Pins the bencoded bytes of the extension handshake, the metadata head and the peer exchange
 * message, and checks what decoding gives back. Round-trip tests marshal a filled record, compare
 * the text with a literal and unmarshal it into a fresh one; others start from literal input
 * alone. An Error converts to true on failure, so ASSERT_FALSE around Unmarshal means that it
 * succeeded.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "test_bytes.h"
#include "torrent/bencode/bencode.h"
#include "torrent/peer_protocol/decoder.h"
#include "torrent/peer_protocol/extended.h"
#include "torrent/peer_protocol/pex.h"

namespace torrent::peer_protocol {
namespace {

using bencode::AsString;
using testing::FromHex;

// A literal with its embedded zero bytes.
template <std::size_t N>
std::string lit(const char (&s)[N]) {
  // N counts the terminating NUL, hence N - 1. Building from a bare pointer would stop at the
  // first zero and cut 0a 00 00 01 down to one byte.
  return std::string(s, N - 1);
}

TEST(ExtendedHandshake, EmptyRecordWritesOnlyEncryptionAndMap) {
  // An empty record still writes "e" as 0 and "m" as an empty dictionary; the other keys are left
  // out while unset.
  EXPECT_EQ(AsString(bencode::MustMarshal(ExtendedHandshakeMessage{})), "d1:ei0e1:mdee");
}

TEST(ExtendedHandshake, FullRecordRoundTripsInKeyOrder) {
  ExtendedHandshakeMessage m;
  m.M = {{"ut_metadata", 2}, {"ut_pex", 1}};
  m.V = "ostrim 1.0";
  m.Reqq = 250;
  m.Encryption = true;
  m.MetadataSize = 31234;
  m.Port = 6881;
  m.YourIp = CompactIp{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1};
  m.Ipv4 = CompactIp{192, 168, 1, 2};
  m.Ipv6 = FromHex("20010db8000000000000000000000001");
  const std::string encoded = AsString(bencode::MustMarshal(m));
  // Adjacent literals are split after some escapes because \x takes every hex digit that follows:
  // "\x02" joined to "4:ipv6" would read as \x024.
  EXPECT_EQ(encoded,
            lit("d1:ei1e4:ipv44:\xc0\xa8\x01\x02" "4:ipv616:") + AsString(m.Ipv6) +
                lit("1:md11:ut_metadatai2e6:ut_pexi1ee13:metadata_sizei31234e1:pi6881e4:reqqi250e"
                    "1:v10:ostrim 1.06:yourip4:\x0a\x00\x00\x01" "e"));
  ExtendedHandshakeMessage back;
  ASSERT_FALSE(bencode::Unmarshal(encoded, &back));
  // The mapped address comes back in its short form; everything else as it was.
  EXPECT_EQ(back.YourIp, (CompactIp{10, 0, 0, 1}));
  // Putting the long form back lets the comparison of whole records cover the remaining fields.
  back.YourIp = m.YourIp;
  EXPECT_EQ(back, m);
}

TEST(ExtendedHandshake, DecodesWhatOtherClientsSend) {
  // Unknown keys are skipped.
  ExtendedHandshakeMessage m;
  ASSERT_FALSE(bencode::Unmarshal(
      std::string_view("d12:complete_agoi-1e1:md11:lt_donthavei7e11:ut_metadatai3e6:ut_pexi1ee"
                       "13:metadata_sizei2200e4:reqqi500e11:upload_onlyi0e1:v16:libtorrent 2.0.8e"),
      &m));
  EXPECT_EQ(m.M.at("ut_metadata"), 3);
  EXPECT_EQ(m.M.at("lt_donthave"), 7);
  EXPECT_EQ(m.MetadataSize, 2200);
  EXPECT_EQ(m.Reqq, 500);
  EXPECT_EQ(m.V, "libtorrent 2.0.8");
  // The input has no "e" key, so the field keeps its default.
  EXPECT_FALSE(m.Encryption);
}

TEST(CompactIp, KeepsTrueIpv6) {
  // Sixteen 0x20 bytes lack the mapped prefix and print as spaces, so the address keeps its full
  // length.
  const CompactIp v6(16, 0x20);
  EXPECT_EQ(AsString(*v6.MarshalBencode()), "16:" + std::string(16, ' '));
  // The explicit length 6, two for "4:" and four for the address, carries the zero bytes into the
  // string.
  EXPECT_EQ(AsString(*CompactIp{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1}.MarshalBencode()),
            std::string("4:\x0a\x00\x00\x01", 6));
}

TEST(Metadata, PieceSize) {
  // The wanted sizes are total - piece * 16384, held to the int64 range and then capped at 16384.
  // Piece 2 of 40000 gives 40000 - 32768 = 7232, and a piece starting right at the end gives 0.
  const struct {
    std::int64_t piece, total, want;
  } cases[] = {
      {0, 40000, 16384},
      {2, 40000, 7232},
      {1, 16384, 0},
      {0, 0, 0},
      // Numbers from a hostile peer saturate instead of overflowing.
      {std::numeric_limits<std::int64_t>::max(), 1, std::numeric_limits<std::int64_t>::min()},
      {std::numeric_limits<std::int64_t>::min(), 1, 16384},
      {-1, std::numeric_limits<std::int64_t>::max(), 16384},
      {1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    ExtendedMetadataRequestMsg m{c.piece, c.total, DataMetadataExtensionMsgType};
    EXPECT_EQ(m.PieceSize(), c.want) << c.piece << " " << c.total;
  }
}

TEST(Metadata, HeadWritesAllKeys) {
  const ExtendedMetadataRequestMsg req{3, 0, RequestMetadataExtensionMsgType};
  EXPECT_EQ(AsString(bencode::MustMarshal(req)), "d8:msg_typei0e5:piecei3e10:total_sizei0ee");
  ExtendedMetadataRequestMsg back;
  // A missing total_size decodes as 0, though the encoder writes that key even when it is 0.
  ASSERT_FALSE(bencode::Unmarshal(std::string_view("d8:msg_typei2e5:piecei1ee"), &back));
  EXPECT_EQ(back, (ExtendedMetadataRequestMsg{1, 0, RejectMetadataExtensionMsgType}));
}

NodeAddr addr(std::vector<std::uint8_t> ip, std::uint16_t port) { return {std::move(ip), port}; }

TEST(Pex, RoundTripsThroughAnExtendedMessage) {
  PexMsg m;
  m.Added = {addr({1, 2, 3, 4}, 0x1ae1), addr({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 5, 6, 7, 8}, 1)};
  m.AddedFlags = {PexPrefersEncryption | PexOutgoingConn, PexSupportsUtp};
  m.Added6 = {addr(FromHex("20010db8000000000000000000000001"), 443)};
  m.Added6Flags = {0};
  m.Dropped6 = {addr({9, 9, 9, 9}, 2)};  // written in its mapped form
  // Len counts peers in added and dropped lists alike: 2 + 1 + 1, flags not included.
  EXPECT_EQ(m.Len(), 4u);
  const Message msg = m.Message(7);
  EXPECT_EQ(msg.Type, MessageType::Extended);
  EXPECT_EQ(msg.ExtendedID, 7);
  // An IPv4 entry takes 4 + 2 bytes and an IPv6 entry 16 + 2, ports in big-endian order, so two
  // added peers make 12. The empty dropped list is still written.
  EXPECT_EQ(AsString(msg.ExtendedPayload),
            lit("d5:added12:\x01\x02\x03\x04\x1a\xe1\x05\x06\x07\x08\x00\x01"
                "7:added.f2:\x11\x04"
                "6:added618:") +
                AsString(FromHex("20010db8000000000000000000000001 01bb")) +
                lit("8:added6.f1:\x00" "7:dropped0:" "8:dropped618:") +
                AsString(FromHex("00000000000000000000ffff09090909 0002")) + "e");
  PexMsg back;
  ASSERT_FALSE(bencode::Unmarshal(msg.ExtendedPayload, &back));
  EXPECT_EQ(back.Added[1], addr({5, 6, 7, 8}, 1));
  EXPECT_EQ(back.Added6, m.Added6);
  EXPECT_EQ(back.AddedFlags, m.AddedFlags);
  EXPECT_EQ(back.Dropped6[0].IP.size(), 16u);
  EXPECT_EQ(ostrim::Sprintf("%v", back.Added), "[1.2.3.4:6881 5.6.7.8:1]");
}

TEST(Pex, FlagListsShorterThanTheirPeersAreSafe) {
  PexMsg m;
  // Eighteen bytes make three peers with a single flag byte, while added6 has no peers and three
  // flag bytes.
  ASSERT_FALSE(bencode::Unmarshal(
      lit("d5:added18:\x01\x02\x03\x04\x00\x01\x01\x02\x03\x05\x00\x02\x01\x02\x03\x06\x00\x03"
          "7:added.f1:\x10" "6:added60:" "8:added6.f3:\x01\x02\x03" "e"),
      &m));
  ASSERT_EQ(m.Added.size(), 3u);
  EXPECT_EQ(m.AddedFlagsAt(0), PexOutgoingConn);
  // nullopt keeps a missing flag byte apart from one that is present and 0.
  EXPECT_EQ(m.AddedFlagsAt(1), std::nullopt);
  EXPECT_EQ(m.AddedFlagsAt(2), std::nullopt);
  EXPECT_TRUE(m.Added6.empty());
  EXPECT_EQ(m.Added6FlagsAt(0), 1);  // flags without peers are simply carried
}

TEST(Pex, RefusesPartialEntries) {
  PexMsg m;
  const Error err = bencode::Unmarshal(lit("d5:added7:\x01\x02\x03\x04\x00\x01\x09" "e"), &m);
  EXPECT_NE(err.message().find("7 bytes is not a multiple of 6"), std::string::npos) << err.message();
  // Seventeen bytes fall one short of a single 18-byte IPv6 entry.
  EXPECT_TRUE(bencode::Unmarshal(std::string_view("d6:added617:0123456789abcdefge"), &m));
}

TEST(Pex, FlagTest) {
  // Every bit of the second argument must be set in the first: 0x10 lacks 0x01 of 0x11, and an
  // empty mask always matches.
  EXPECT_FALSE(Get(0x10, 0x11));
  EXPECT_TRUE(Get(0x13, 0x11));
  EXPECT_TRUE(Get(0x00, 0x00));
}

}  // namespace
}  // namespace torrent::peer_protocol
