/*
 * Pins down the exact JSON text of the WebTorrent messages and how it is read back. Binary strings
 * travel as JSON strings with one character for each byte, and the first two tests check that
 * mapping and its errors. The others check which keys are written, left out or null, and what the
 * decoder refuses. Expected values are whole strings, so a change in key order fails as well.
 */
#include <gtest/gtest.h>

#include "torrent/webtorrent/byte_string.h"
#include "torrent/webtorrent/messages.h"

namespace torrent::webtorrent {
namespace {

TEST(ByteString, EncodesEachByteAsOneCharacter) {
  const std::vector<std::uint8_t> b{0x00, 0x1F, 0x41, 0x7F, 0x80, 0xE9, 0xFF};
  const std::string s = encodeJsonByteString(b);
  // Seven bytes become ten: the four below 0x80 stay single and the other three take two each,
  // such as 0xE9 as C3 A9. The literal is split after \x1F because the A would otherwise be read
  // as another hex digit, and the length keeps the leading zero byte.
  EXPECT_EQ(s, std::string("\x00\x1F" "A\x7F\xC2\x80\xC3\xA9\xC3\xBF", 10));
  EXPECT_EQ(*decodeJsonByteString(s), b);
}

TEST(ByteString, DecodingErrors) {
  struct Case {
    std::string in;
    std::string err;
  };
  // A character above 255 can't stand for a byte. C4 80 is U+0100, which is 256, and E2 82 AC is
  // U+20AC, which is 8364, refused even after two good characters.
  const std::vector<Case> cases{
      {"\xC4\x80", "rune out of bounds: 256"},
      {"ab\xE2\x82\xAC", "rune out of bounds: 8364"},
      // Not UTF-8 at all: the replacement character.
      {"\xFF", "rune out of bounds: 65533"},
  };
  for (const auto& c : cases) {
    const auto r = decodeJsonByteString(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().message(), c.err);
  }
  EXPECT_EQ(jsonStringToInfoHash(std::string(19, 'a')).error().message(), "string decoded to 19 bytes");
  EXPECT_EQ(jsonStringToInfoHash(std::string(21, 'a')).error().message(), "string decoded to 21 bytes");
  // 20 characters, 40 bytes of UTF-8.
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "\xC3\xA9";
  const auto ih = jsonStringToInfoHash(wide);
  ASSERT_TRUE(ih);
  EXPECT_EQ(ih->HexString(), "e9e9e9e9e9e9e9e9e9e9e9e9e9e9e9e9e9e9e9e9");
}

TEST(Messages, AnnounceRequestShape) {
  AnnounceRequest r;
  r.Numwant = 1;
  r.Uploaded = 2;
  r.Downloaded = 3;
  r.Left = 4;
  r.Event = "started";
  r.InfoHash = encodeJsonByteString(std::vector<std::uint8_t>{0x01, 0xE9});
  r.PeerID = "p<";
  r.Offers.push_back(Offer{"o", SessionDescription{"offer", "v=0\r\n"}});
  // Control characters and "<" are escaped, while the two bytes of U+00E9 go out as raw UTF-8. The
  // action is written although the test never sets it.
  EXPECT_EQ(*r.MarshalJSON(),
            "{\"numwant\":1,\"uploaded\":2,\"downloaded\":3,\"left\":4,\"event\":\"started\",\"action\":\"announce\","
            "\"info_hash\":\"\\u0001\xC3\xA9\",\"peer_id\":\"p\\u003c\",\"offers\":[{\"offer_id\":\"o\",\"offer\":{\"type\":"
            "\"offer\",\"sdp\":\"v=0\\r\\n\"}}]}");
  // Stopped: no offers is null, and no event leaves the key out.
  AnnounceRequest stopped;
  stopped.InfoHash = "i";
  stopped.PeerID = "p";
  EXPECT_EQ(*stopped.MarshalJSON(),
            "{\"numwant\":0,\"uploaded\":0,\"downloaded\":0,\"left\":0,\"action\":\"announce\",\"info_hash\":\"i\","
            "\"peer_id\":\"p\",\"offers\":null}");
}

TEST(Messages, AnnounceResponseLeavesOutEmptyKeys) {
  AnnounceResponse r;
  r.InfoHash = "i";
  r.Action = "announce";
  EXPECT_EQ(*r.MarshalJSON(), "{\"info_hash\":\"i\",\"action\":\"announce\"}");
  r.PeerID = "p";
  r.ToPeerID = "t";
  r.Answer = SessionDescription{"answer", "s"};
  r.OfferID = "o";
  // An interval of zero that has been set is still written; only an unset one is left out, as in
  // the first check.
  r.Interval = 0;
  EXPECT_EQ(*r.MarshalJSON(), "{\"info_hash\":\"i\",\"action\":\"announce\",\"interval\":0,\"peer_id\":\"p\",\"to_peer_id\":"
                              "\"t\",\"answer\":{\"type\":\"answer\",\"sdp\":\"s\"},\"offer_id\":\"o\"}");
}

TEST(Messages, DecodesAnnounceResponse) {
  const auto r = decodeAnnounceResponse(
      "{\"action\":\"announce\",\"info_hash\":\"\\u00e9x\",\"peer_id\":\"q\",\"offer\":{\"type\":\"offer\",\"sdp\":\"S\"},"
      "\"offer_id\":\"\\u0000id\",\"interval\":120}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->InfoHash, "\xC3\xA9x");
  EXPECT_EQ(r->PeerID, "q");
  ASSERT_TRUE(r->Offer_);
  EXPECT_EQ(r->Offer_->sdp, "S");
  EXPECT_FALSE(r->Answer);
  EXPECT_EQ(r->OfferID, std::string("\0id", 3));
  EXPECT_EQ(r->Interval, 120);
  // JSON that breaks off, and an offer that is a number instead of an object, are both errors.
  EXPECT_FALSE(decodeAnnounceResponse("{\"offer\":"));
  EXPECT_FALSE(decodeAnnounceResponse("{\"offer\":5}"));
}

}  // namespace
}  // namespace torrent::webtorrent
