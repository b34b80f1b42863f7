/*
 * Checks peer messages against their wire form: a four-byte big-endian length, a type byte, then
 * the fields of that type. The table from wireCases serves both the test of single frames and the
 * one that reads them all from one stream. Decoding goes through a Decoder over an in-memory
 * reader, whose position shows how far it read; the error cases check that position along with the
 * text, and the later tests cover pooled piece buffers and the small integer codecs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_bytes.h"
#include "torrent/io/io.h"
#include "torrent/peer_protocol/decoder.h"
#include "torrent/peer_protocol/message.h"
#include "torrent/types/request.h"

namespace torrent::peer_protocol {
namespace {

using testing::FromHex;
using testing::ToHex;

Message msg(MessageType t) {
  Message m;
  m.Type = t;
  return m;
}

// Goes through types::Request because request, cancel and reject carry the same three fields.
Message block(MessageType t, Integer index, Integer begin, Integer length) {
  return types::Request(index, {begin, length}).ToMsg(t);
}

struct WireCase {
  const char* name;
  Message m;
  const char* hex;
};

std::vector<WireCase> wireCases() {
  Message keepalive;
  keepalive.Keepalive = true;
  Message have = msg(MessageType::Have);
  have.Index = 0x01020304;
  Message suggest = msg(MessageType::Suggest);
  suggest.Index = 7;
  Message allowed = msg(MessageType::AllowedFast);
  allowed.Index = 0xffffffff;
  Message bitfield = msg(MessageType::Bitfield);
  // The first flag is the highest bit of the first byte: 10100101 is a5 and 00000001 is 01, as the
  // table expects.
  bitfield.Bitfield = {true, false, true, false, false, true, false, true,
                       false, false, false, false, false, false, false, true};
  Message piece = msg(MessageType::Piece);
  piece.Index = 1;
  piece.Begin = 0x4000;
  // The frame length counts the type byte, two four-byte fields and the data: 1 + 8 + 3 = 12, or
  // 0x0c.
  piece.Piece = {'a', 'b', 'c'};
  Message emptyPiece = msg(MessageType::Piece);
  emptyPiece.Index = 2;
  Message port = msg(MessageType::Port);
  port.Port = 6881;
  Message extended = msg(MessageType::Extended);
  extended.ExtendedID = 3;
  extended.ExtendedPayload = {'d', 'e'};
  // With ExtendedID left at its default of 0 and no payload, the frame still holds the type and
  // the number, so its length is 2.
  Message extHandshake = msg(MessageType::Extended);
  return {
      {"keepalive", keepalive, "00000000"},
      {"choke", msg(MessageType::Choke), "00000001 00"},
      {"unchoke", msg(MessageType::Unchoke), "00000001 01"},
      {"interested", msg(MessageType::Interested), "00000001 02"},
      {"not interested", msg(MessageType::NotInterested), "00000001 03"},
      {"have", have, "00000005 04 01020304"},
      {"bitfield", bitfield, "00000003 05 a501"},
      {"request", block(MessageType::Request, 1, 0x4000, 0x4000), "0000000d 06 00000001 00004000 00004000"},
      {"piece", piece, "0000000c 07 00000001 00004000 616263"},
      {"empty piece", emptyPiece, "00000009 07 00000002 00000000"},
      {"cancel", block(MessageType::Cancel, 9, 0, 16384), "0000000d 08 00000009 00000000 00004000"},
      {"port", port, "00000003 09 1ae1"},
      {"suggest", suggest, "00000005 0d 00000007"},
      {"have all", msg(MessageType::HaveAll), "00000001 0e"},
      {"have none", msg(MessageType::HaveNone), "00000001 0f"},
      {"reject", block(MessageType::Reject, 3, 32768, 100), "0000000d 10 00000003 00008000 00000064"},
      {"allowed fast", allowed, "00000005 11 ffffffff"},
      {"extended", extended, "00000004 14 03 6465"},
      {"extended handshake, empty payload", extHandshake, "00000002 14 00"},
  };
}

// Decodes one frame from the start of b and leaves later bytes unread. The consumed count is
// filled in on failure too, so a test can see where the decoder stopped.
Error decodeAll(const std::vector<std::uint8_t>& b, Message& m, Integer maxLen = 1 << 20,
                BufferPool* pool = nullptr, std::size_t* consumed = nullptr) {
  io::BytesReader r(b);
  Decoder d;
  d.BufReader = &r;
  d.PieceBufferPool = pool;
  d.MaxMessageLength = maxLen;
  Error err = d.Decode(m);
  if (consumed) *consumed = r.Pos();
  return err;
}

TEST(Message, EveryKindEncodesAndDecodesAsWritten) {
  for (const WireCase& c : wireCases()) {
    SCOPED_TRACE(c.name);
    auto encoded = c.m.MarshalBinary();
    ASSERT_TRUE(encoded) << encoded.error().message();
    EXPECT_EQ(ToHex(*encoded), ToHex(FromHex(c.hex)));
    Message decoded;
    std::size_t consumed = 0;
    ASSERT_FALSE(decodeAll(FromHex(c.hex), decoded, 1 << 20, nullptr, &consumed));
    EXPECT_EQ(decoded, c.m);
    // The decoder must stop exactly at the frame's end, or the next frame on a connection would be
    // read from the wrong place.
    EXPECT_EQ(consumed, FromHex(c.hex).size());
  }
}

TEST(Message, FramesFollowOneAnother) {
  std::vector<std::uint8_t> stream;
  for (const WireCase& c : wireCases()) {
    const auto b = FromHex(c.hex);
    stream.insert(stream.end(), b.begin(), b.end());
  }
  io::BytesReader r(stream);
  // One decoder reads the whole stream, so a byte too many or too few in any frame would upset
  // those after it.
  Decoder d{&r, nullptr, 1 << 20};
  for (const WireCase& c : wireCases()) {
    Message m;
    ASSERT_FALSE(d.Decode(m)) << c.name;
    EXPECT_EQ(m, c.m) << c.name;
  }
  Message end;
  const Error err = d.Decode(end);
  EXPECT_EQ(err.message(), "reading message length: EOF");
  // An end between frames is wrapped in a text but still matches ErrEOF through Is, so a caller
  // can tell it from a cut frame.
  EXPECT_TRUE(ostrim::Is(err, io::ErrEOF()));
}

TEST(Message, BitfieldPadsToWholeBytes) {
  Message m = msg(MessageType::Bitfield);
  m.Bitfield = {true, true, false, false, false, false, false, false, true, true};
  auto b = m.MarshalBinary();
  ASSERT_TRUE(b);
  // Ten flags fill two bytes, 11000000 twice, and the length is 1 + 2 = 3.
  EXPECT_EQ(ToHex(*b), "0000000305c0c0");
  Message back;
  ASSERT_FALSE(decodeAll(*b, back));
  // The number of flags is not sent, so decoding yields the padding as well: 16 entries, the last
  // six false.
  ASSERT_EQ(back.Bitfield.size(), 16u);
  EXPECT_EQ(std::vector<bool>(back.Bitfield.begin(), back.Bitfield.begin() + 10), m.Bitfield);
  EXPECT_EQ(std::count(back.Bitfield.begin() + 10, back.Bitfield.end(), true), 0);
}

TEST(Message, UnknownTypeCannotBeEncoded) {
  // Type 10 lies in the gap between port (9) and suggest (0x0d).
  const auto b = msg(static_cast<MessageType>(10)).MarshalBinary();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(), "unknown message type: MessageType(10)");
}

TEST(Message, TypeTexts) {
  EXPECT_EQ(String(MessageType::NotInterested), "NotInterested");
  EXPECT_EQ(String(MessageType::AllowedFast), "AllowedFast");
  EXPECT_EQ(String(static_cast<MessageType>(21)), "MessageType(21)");
  EXPECT_TRUE(FastExtension(MessageType::Suggest));
  EXPECT_TRUE(FastExtension(MessageType::AllowedFast));
  EXPECT_FALSE(FastExtension(MessageType::Port));
  EXPECT_FALSE(FastExtension(MessageType::Extended));
  EXPECT_EQ(ostrim::Sprintf("%v", MessageType::Have), "Have");
}

TEST(Message, RequestSpecOfAPieceCountsItsData) {
  Message m = msg(MessageType::Piece);
  m.Index = 5;
  m.Begin = 32768;
  // Length disagrees with the data on purpose: for a piece, the spec must take its length from the
  // 16384 bytes held.
  m.Length = 1;
  m.Piece.resize(16384);
  EXPECT_EQ(m.RequestSpec(), (RequestSpec{5, 32768, 16384}));
  EXPECT_EQ(block(MessageType::Request, 1, 2, 3).RequestSpec().String(), "{1 2 3}");
}

struct DecodeErrorCase {
  const char* name;
  const char* hex;
  Integer maxLen;
  const char* want;
  std::size_t consumed;  // how far the decoder read
};

TEST(Decoder, RefusesMalformedFrames) {
  // Offsets count from the frame's start: a refused length stops after 4 bytes, an unknown type
  // after 5. The short "have" declares 2 bytes, type included, which leaves 1; its index takes 4,
  // and 1 - 4 wraps to 4294967293 in 32 bits, with 4 + 1 + 4 = 9 bytes read. End of input before
  // any length byte is a plain EOF; after that it is an unexpected one.
  const DecodeErrorCase cases[] = {
      {"length above the limit, nothing more read", "00004001 07 00000000", 0x4000,
       "message too long", 4},
      {"huge length", "ffffffff 05", 0x4000, "message too long", 4},
      {"unknown type", "00000001 0a", 100, "unknown message type 0xa", 5},
      {"unknown high type", "00000001 ff", 100, "unknown message type 0xff", 5},
      {"choke with extra bytes", "00000005 00 00000000", 100, "4 unused bytes in message type Choke", 5},
      {"have shorter than its index reads on", "00000002 04 01 020304", 100,
       "4294967293 unused bytes in message type Have", 9},
      {"request longer than its fields", "0000000e 06 00000001 00000002 00000003 ff", 100,
       "1 unused bytes in message type Request", 17},
      {"piece shorter than its header", "00000005 07 00000001 00000002", 100,
       "message length 5 too short for message type Piece", 13},
      {"extended without its number", "00000001 14 ff", 100,
       "message length 1 too short for message type Extended", 5},
      {"empty stream", "", 100, "reading message length: EOF", 0},
      {"cut inside the length", "0000", 100, "reading message length: unexpected EOF", 2},
      {"nothing after the length", "00000005", 100, "unexpected EOF", 4},
      {"cut inside a request", "0000000d 06 00000001", 100, "unexpected EOF", 9},
      {"piece data cut short", "0000000c 07 00000001 00000000 61", 100, "unexpected EOF", 14},
      {"bitfield cut short", "00000004 05 ff", 100, "unexpected EOF", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Message m;
    std::size_t consumed = 0;
    const Error err = decodeAll(FromHex(c.hex), m, c.maxLen, nullptr, &consumed);
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(consumed, c.consumed);
  }
}

TEST(Decoder, EndInsideAFrameIsUnexpected) {
  Message m;
  const Error err = decodeAll(FromHex("00000005 04"), m);
  // Compares the error itself: inside a frame it comes back without the "reading message length"
  // prefix.
  EXPECT_EQ(err, io::ErrUnexpectedEOF());
}

TEST(Decoder, LengthLimitIsInclusive) {
  // A piece frame of exactly the limit decodes; one byte more is refused before its type.
  std::vector<std::uint8_t> frame = FromHex("00000011 07 00000001 00000000");
  frame.resize(frame.size() + 8, 0xab);
  Message m;
  ASSERT_FALSE(decodeAll(frame, m, 17));
  EXPECT_EQ(m.Piece.size(), 8u);
  Message refused;
  EXPECT_EQ(decodeAll(frame, refused, 16), ErrMessageTooLong());
}

TEST(Decoder, PieceDataGoesIntoPooledBuffers) {
  BufferPool pool(4);
  auto seeded = std::make_unique<std::vector<std::uint8_t>>();
  seeded->reserve(16384);
  // Moving the unique_ptr does not move the vector's storage, so this address still identifies the
  // buffer after Put.
  const std::uint8_t* storage = seeded->data();
  pool.Put(std::move(seeded));

  // 0x4009 is the nine bytes of type, index and begin plus a block of 16384.
  std::vector<std::uint8_t> frame = FromHex("00004009 07 00000003 00004000");
  frame.resize(frame.size() + 16384, 0x5a);
  Message m;
  ASSERT_FALSE(decodeAll(frame, m, 1 << 16, &pool));
  // The same address shows that the data was read straight into the pooled buffer, with no new
  // allocation.
  EXPECT_EQ(m.Piece.data(), storage);
  EXPECT_EQ(m.Piece.size(), 16384u);
  EXPECT_EQ(m.Piece.back(), 0x5a);

  // A pooled buffer smaller than the block, and a frame too short for the piece header.
  for (const char* hex : {"0000400a 07 00000003 00004000", "00000005 07 00000003 00000000"}) {
    // The earlier message still holds the first buffer, so each round puts in a fresh one. 0x400a
    // announces 16385 data bytes, one more than it has room for.
    auto small = std::make_unique<std::vector<std::uint8_t>>();
    small->reserve(16384);
    pool.Put(std::move(small));
    std::vector<std::uint8_t> big = FromHex(hex);
    // Enough bytes follow that the refusal cannot come from running out of input.
    big.resize(big.size() + 16385);
    Message refused;
    // The short header frame is reported differently with a pool: without one, the table above
    // expects "too short for message type Piece".
    EXPECT_EQ(decodeAll(big, refused, 1 << 16, &pool), ErrPieceDataLongerThanExpected()) << hex;
  }
}

TEST(Message, UnmarshalBinaryTakesOnlyKeepalives) {
  Message m;
  EXPECT_FALSE(m.UnmarshalBinary(FromHex("00000000")));
  EXPECT_TRUE(m.Keepalive);
  Message choke;
  // Any length other than zero counts as too long here, even that of a well-formed choke.
  EXPECT_EQ(choke.UnmarshalBinary(FromHex("0000000100")).message(), "message too long");
  Message trailing;
  EXPECT_EQ(trailing.UnmarshalBinary(FromHex("0000000000")).message(), "1 trailing bytes");
}

TEST(Integer, Codecs) {
  EXPECT_EQ(*UnmarshalInteger(FromHex("01020304")), 0x01020304u);
  EXPECT_EQ(UnmarshalInteger(FromHex("010203")).error().message(), "expected 4 bytes");
  EXPECT_EQ(UnmarshalInteger(FromHex("0102030405")).error().message(), "expected 4 bytes");
  const auto five = FromHex("0000000a 01");
  io::BytesReader r(five);
  EXPECT_EQ(*ReadInteger(r), 10u);
  // One byte is left after the first integer: a partial integer is an unexpected end, while the
  // empty reader below gives a plain EOF.
  EXPECT_EQ(ReadInteger(r).error(), io::ErrUnexpectedEOF());
  io::BytesReader empty(std::string_view{});
  EXPECT_EQ(ReadInteger(empty).error(), io::ErrEOF());
  // Only the first byte is used; the ff after it is ignored.
  EXPECT_EQ(*UnmarshalMessageType(FromHex("14ff")), MessageType::Extended);
  EXPECT_EQ(*UnmarshalExtensionNumber(FromHex("ff")), 255);
  // Empty input gives an error rather than number 0, which is a valid extension number.
  EXPECT_FALSE(UnmarshalExtensionNumber({}));
}

}  // namespace
}  // namespace torrent::peer_protocol
