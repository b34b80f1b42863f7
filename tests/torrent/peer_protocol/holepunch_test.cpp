/*
 * Checks the binary form of the holepunch message in both directions, the refusal of malformed
 * input, and the texts for types and error codes. The layout is a type byte, an address type byte
 * (0 for IPv4, 1 for IPv6), the address, a two-byte port and a four-byte error code, big-endian.
 */
#include <gtest/gtest.h>

#include "test_bytes.h"
#include "torrent/peer_protocol/ut-holepunch/ut_holepunch.h"

namespace torrent::peer_protocol::ut_holepunch {
namespace {

using testing::FromHex;
using testing::ToHex;

TEST(Holepunch, Encodes) {
  const struct {
    Msg m;
    const char* hex;
  } cases[] = {
      {{MsgType::Rendezvous, {{10, 0, 0, 1}, 6881}, 0}, "00 00 0a000001 1ae1 00000000"},
      {{MsgType::Error, {{1, 2, 3, 4}, 1}, NoSupport}, "02 00 01020304 0001 00000003"},
      {{MsgType::Connect, {FromHex("00000000000000000000ffff0a000001"), 80}, 0},
       "01 01 00000000000000000000ffff0a000001 0050 00000000"},
  };
  for (const auto& c : cases) {
    auto b = c.m.MarshalBinary();
    ASSERT_TRUE(b);
    EXPECT_EQ(ToHex(*b), ToHex(FromHex(c.hex)));
    Msg back;
    ASSERT_FALSE(back.UnmarshalBinary(*b));
    EXPECT_EQ(back, c.m);
  }
  // A default message has an empty address, which is neither 4 nor 16 bytes long.
  EXPECT_EQ(Msg{}.MarshalBinary().error().message(), "unhandled addr type: invalid IP");
}

TEST(Holepunch, RefusesMalformed) {
  // An IPv4 message takes 12 bytes. The first case has 11; the second has 12 but claims IPv6,
  // which needs 24.
  const struct {
    const char* hex;
    const char* want;
  } cases[] = {
      {"00 00 0a000001 1ae1 000000", "buffer too small to be valid"},
      {"00 01 0a000001 1ae1 00000000", "not enough bytes"},
      {"00 00 0a000001 1ae1 00000000 ff", "1 trailing unused bytes"},
      {"00 02 0a000001 1ae1 00000000", "unhandled addr type value 2"},
  };
  for (const auto& c : cases) {
    Msg m;
    EXPECT_EQ(m.UnmarshalBinary(FromHex(c.hex)).message(), c.want) << c.hex;
  }
}

TEST(Holepunch, Texts) {
  EXPECT_EQ(String(MsgType::Connect), "connect");
  EXPECT_EQ(String(static_cast<MsgType>(7)), "unknown 7");
  EXPECT_EQ(ErrCodeText(NoSuchPeer), "target endpoint is invalid");
  EXPECT_EQ(ErrCodeText(NoSelf), "the target endpoint belongs to the relaying peer");
  EXPECT_EQ(ErrCodeError(9).message(), "error code 9");
}

}  // namespace
}  // namespace torrent::peer_protocol::ut_holepunch
