// Our stack against python3-aiortc, offer from either side. aiortc gathers no loopback
// candidates, so these connections run over the host's own interface address: the traffic
// still never leaves the machine.

#include <gtest/gtest.h>

#include <thread>

#include "aiortc_peer.h"
#include "channel_waiter.h"
#include "torrent/log/handler.h"
#include "torrent/peer_protocol/decoder.h"
#include "torrent/peer_protocol/handshake.h"

namespace torrent::webtorrent {
namespace {

using namespace std::chrono_literals;
using testing::AiortcPeer;
using testing::ChannelWaiter;

infohash::T someHash() {
  infohash::T h{};
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(0xa0 + i);
  return h;
}

log::Logger testLogger() { return log::Logger({log::StderrHandler()}).WithDefaultLevel(log::Level::Debug); }

// Connects to an aiortc peer running scenario, with the offer made by us or by it.
struct Session {
  // The peer takes the opposite role to ours. Members are destroyed in reverse order, so waiter
  // outlives pc; the handler given to the stack holds a bare pointer to the waiter.
  Session(bool weOffer, const std::string& scenario) : peer(weOffer ? "answer" : "offer", scenario) {}
  AiortcPeer peer;
  ChannelWaiter waiter;
  PeerConnectionPtr pc;
  DataChannelConnPtr conn;
};

// weOffer must match the value the Session was built with, or both ends take the same role. The
// ASSERT macros only return from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop the test as well.
void connect(Session& s, bool weOffer) {
  const auto stack = NewWebRtc();
  if (weOffer) {
    auto offer = stack->NewOffer(testLogger(), {}, "offer-id", someHash(), s.waiter.handler());
    ASSERT_TRUE(offer) << offer.error().message();
    s.pc = offer->peerConnection;
    ASSERT_FALSE(s.peer.WriteDescription(offer->offer));
    auto answer = s.peer.ReadDescription();
    ASSERT_TRUE(answer) << answer.error().message();
    ASSERT_FALSE(s.pc->SetRemoteDescription(*answer)) << answer->sdp;
  } else {
    auto offer = s.peer.ReadDescription();
    ASSERT_TRUE(offer) << offer.error().message();
    auto answer = stack->NewAnsweringPeerConnection(testLogger(), {}, {*offer, "offer-id", someHash()}, s.waiter.handler());
    ASSERT_TRUE(answer) << answer.error().message() << "\n" << offer->sdp;
    s.pc = answer->peerConnection;
    ASSERT_FALSE(s.peer.WriteDescription(answer->answer));
  }
  // Both branches end with each side holding the other's description; the channel opens some time
  // after that and arrives through the waiter's handler.
  DataChannelContext ctx;
  std::tie(s.conn, ctx) = s.waiter.Wait(30s);
  ASSERT_TRUE(s.conn) << "no data channel opened";
  EXPECT_EQ(ctx.LocalOffered, weOffer);
  // One deadline covers the rest of the test, so a lost message fails a read instead of hanging
  // it.
  s.conn->SetDeadline(net::Clock::now() + 60s);
}

// The handshake codec takes a two-way stream.
struct ConnStream final : io::ReadWriter {
  explicit ConnStream(net::Conn& c) : conn(c) {}
  io::IoResult Read(std::span<std::uint8_t> b) override { return conn.Read(b); }
  io::IoResult Write(std::span<const std::uint8_t> b) override { return conn.Write(b); }
  net::Conn& conn;
};

class Aiortc : public ::testing::TestWithParam<bool> {};

// The channel is ordered, so the reads must follow the script exactly: the peer's greeting, one
// large binary message and 500 numbered ones, then the echoes in the order we sent.
TEST_P(Aiortc, DataBothWays) {
  Session s(GetParam(), "echo");
  ASSERT_NO_FATAL_FAILURE(connect(s, GetParam()));
  DataChannelConn& c = *s.conn;

  auto hello = c.ReadDataChannel();
  ASSERT_TRUE(hello) << hello.error().message();
  EXPECT_TRUE(hello->isString);
  EXPECT_EQ(std::string(hello->data.begin(), hello->data.end()), "hello");
  auto big = c.ReadDataChannel();
  ASSERT_TRUE(big) << big.error().message();
  ASSERT_EQ(big->data.size(), 100000u);
  EXPECT_FALSE(big->isString);
  // The pattern restarts every 251 bytes (byte 251 is 0 again), which does not line up with
  // power-of-two fragment sizes, so a swapped or repeated fragment shows up.
  for (std::size_t i = 0; i < big->data.size(); ++i) {
    ASSERT_EQ(big->data[i], i % 251) << i;
  }
  for (int i = 0; i < 500; ++i) {
    auto m = c.ReadDataChannel();
    ASSERT_TRUE(m) << m.error().message();
    char want[8];
    std::snprintf(want, sizeof want, "m%04d", i);
    ASSERT_EQ(std::string(m->data.begin(), m->data.end()), want);
  }

  // aiortc takes messages of at most 64 KiB: a larger one is refused here, and a stream write of
  // more goes out in pieces it accepts.
  EXPECT_TRUE(c.WriteDataChannel(std::vector<std::uint8_t>(70000), false));
  // The refused message above must leave nothing on the channel: the first echo read below has to
  // be the one for this text.
  const std::string ping = "ping";
  ASSERT_FALSE(c.WriteDataChannel({reinterpret_cast<const std::uint8_t*>(ping.data()), ping.size()}, true));
  for (int i = 0; i < 300; ++i) {
    // The counter goes low byte first: 299 is sent as 0x2b, 0x01, so messages past 255 stay
    // distinct.
    const std::uint8_t m[2] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
    ASSERT_FALSE(c.WriteDataChannel(m, false));
  }
  std::vector<std::uint8_t> stream(200000);
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 13);
  // 200000 bytes need at least four messages of 64 KiB or less, since three hold only 196608.
  const auto w = c.Write(stream);
  ASSERT_FALSE(w.err) << w.err.message();

  auto pong = c.ReadDataChannel();
  ASSERT_TRUE(pong) << pong.error().message();
  EXPECT_TRUE(pong->isString);
  EXPECT_EQ(std::string(pong->data.begin(), pong->data.end()), ping);
  for (int i = 0; i < 300; ++i) {
    auto m = c.ReadDataChannel();
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_EQ(m->data, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)}));
  }
  // The echo of the stream comes back in pieces whose sizes are not checked, so bytes are gathered
  // until the full length is in and compared once.
  std::vector<std::uint8_t> back(stream.size());
  std::size_t got = 0;
  while (got < back.size()) {
    const auto r = c.Read(std::span(back).subspan(got));
    ASSERT_FALSE(r.err) << r.err.message();
    got += r.n;
  }
  EXPECT_TRUE(back == stream);
  EXPECT_FALSE(c.Close());
}

// The peer wire protocol over the channel: the engine's handshake and message codec on one side,
// a small aiortc-based BitTorrent peer on the other.
TEST_P(Aiortc, PeerWireProtocol) {
  Session s(GetParam(), "wire");
  ASSERT_NO_FATAL_FAILURE(connect(s, GetParam()));
  DataChannelConn& c = *s.conn;

  types::PeerID ours{};
  std::fill(ours.begin(), ours.end(), 'x');
  ConnStream stream(c);
  // Both ends must name the same infohash. The reply carries the remote peer ID, of which only the
  // first eight bytes are compared.
  auto hs = peer_protocol::Handshake(stream, someHash(), ours, {});
  ASSERT_TRUE(hs) << hs.error().message();
  EXPECT_EQ(hs->Hash, someHash());
  EXPECT_EQ(std::string(hs->PeerID.begin(), hs->PeerID.begin() + 8), "-AI0001-");

  peer_protocol::Decoder dec{&c, nullptr, 1 << 18};
  peer_protocol::Message bitfield, unchoke;
  ASSERT_FALSE(dec.Decode(bitfield));
  ASSERT_EQ(bitfield.Type, peer_protocol::MessageType::Bitfield);
  // The loop below indexes bits 0 to 3, so the size is checked first.
  ASSERT_GE(bitfield.Bitfield.size(), 4u);
  ASSERT_FALSE(dec.Decode(unchoke));
  ASSERT_EQ(unchoke.Type, peer_protocol::MessageType::Unchoke);

  constexpr std::uint32_t Block = 16384;
  // All four requests go out before any piece is read; the replies must then come in request
  // order.
  for (std::uint32_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(bitfield.Bitfield[i]);
    peer_protocol::Message req;
    req.Type = peer_protocol::MessageType::Request;
    req.Index = i;
    // Asks for the second block of each piece, so a peer that ignored Begin would return the wrong
    // bytes.
    req.Begin = Block;
    req.Length = Block;
    const auto frame = req.MustMarshalBinary();
    ASSERT_FALSE(c.Write(frame).err);
  }
  for (std::uint32_t i = 0; i < 4; ++i) {
    peer_protocol::Message piece;
    ASSERT_FALSE(dec.Decode(piece));
    ASSERT_EQ(piece.Type, peer_protocol::MessageType::Piece);
    EXPECT_EQ(piece.Index, i);
    EXPECT_EQ(piece.Begin, Block);
    ASSERT_EQ(piece.Piece.size(), Block);
    for (std::uint32_t j = 0; j < Block; ++j) {
      // The expected byte depends on piece and offset: for piece 1, j 0 it is (31 + 16384) % 251 =
      // 100, where offset 0 would give 31.
      ASSERT_EQ(piece.Piece[j], (i * 31 + Block + j) % 251) << i << " " << j;
    }
  }
  EXPECT_FALSE(c.Close());
}

// Bool() runs each test with false and true, and the lambda turns the flag into a readable suffix.
INSTANTIATE_TEST_SUITE_P(Offerer, Aiortc, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WeOffer" : "AiortcOffers"; });

}  // namespace
}  // namespace torrent::webtorrent
