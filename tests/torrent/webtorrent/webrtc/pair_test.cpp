// Two of our own peer connections in one process, over loopback only.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "channel_waiter.h"
#include "log_capture.h"
#include "torrent/io/io.h"
#include "torrent/net/conn.h"
#include "torrent/vars/vars.h"

namespace torrent::webtorrent {
namespace {

using namespace std::chrono_literals;
using testing::ChannelWaiter;

// Bytes run 0, 7, 14 and so on, so a shifted or truncated hash would not compare equal.
infohash::T someHash() {
  infohash::T h{};
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i * 7);
  return h;
}

WebRtcSettings loopbackSettings() {
  WebRtcSettings s;
  s.localAddresses = {"127.0.0.1"};
  return s;
}

// The waiters come first and are therefore destroyed last, after the connections whose handlers
// point at them.
struct Pair {
  ChannelWaiter offerSide, answerSide;
  PeerConnectionPtr offerPc, answerPc;
  DataChannelConnPtr offerConn, answerConn;
  DataChannelContext offerCtx, answerCtx;
};

// Plays the signalling channel by handing each description straight to the other side. Tests pass
// the factory as a temporary, so their connections go on working after the test's own handle to it
// is gone.
void connect(const PeerConnectionFactoryPtr& stack, Pair& p) {
  const std::string offerId(20, 'o');
  auto offer = stack->NewOffer({}, {}, offerId, someHash(), p.offerSide.handler());
  ASSERT_TRUE(offer) << offer.error().message();
  p.offerPc = offer->peerConnection;
  EXPECT_EQ(offer->offer.type, "offer");
  // The offer already carries its candidates; nothing but the two descriptions is exchanged, so
  // without them here the answerer would have no address to try.
  EXPECT_NE(offer->offer.sdp.find("a=candidate:"), std::string::npos);
  auto answer = stack->NewAnsweringPeerConnection({}, {}, {offer->offer, offerId, someHash()}, p.answerSide.handler());
  ASSERT_TRUE(answer) << answer.error().message();
  p.answerPc = answer->peerConnection;
  // Only now does the offerer know its peer. Both waits come after this step, because neither
  // side's channel can open before it.
  ASSERT_FALSE(p.offerPc->SetRemoteDescription(answer->answer));
  std::tie(p.offerConn, p.offerCtx) = p.offerSide.Wait();
  std::tie(p.answerConn, p.answerCtx) = p.answerSide.Wait();
  ASSERT_TRUE(p.offerConn);
  ASSERT_TRUE(p.answerConn);
}

TEST(WebRtcPair, StreamsBytesBothWaysAndCarriesContext) {
  const auto counters = vars::NewMap("webtorrent");
  // The counters are shared by name across the process, so they are read before connecting and
  // checked by difference; earlier tests may have raised them.
  const auto offersBefore = counters->Value("outbound offers answered with datachannel");
  const auto answersBefore = counters->Value("answering peer connection conversions");
  Pair p;
  ASSERT_NO_FATAL_FAILURE(connect(NewWebRtc(loopbackSettings()), p));
  EXPECT_TRUE(p.offerCtx.LocalOffered);
  EXPECT_FALSE(p.answerCtx.LocalOffered);
  EXPECT_EQ(p.offerCtx.OfferId, std::string(20, 'o'));
  EXPECT_EQ(p.answerCtx.InfoHash, someHash());
  EXPECT_EQ(counters->Value("outbound offers answered with datachannel"), offersBefore + 1);
  EXPECT_EQ(counters->Value("answering peer connection conversions"), answersBefore + 1);
  auto pair = p.offerPc->GetSelectedIceCandidatePair();
  ASSERT_TRUE(pair);
  // Each end of the selected pair, as the offerer sees it, must be the address the matching
  // connection reports as its own.
  EXPECT_EQ(pair->local->String(), p.offerConn->LocalAddr()->String());
  EXPECT_EQ(pair->remote->String(), p.answerConn->LocalAddr()->String());
  EXPECT_EQ(p.offerConn->RemoteAddr()->Network(), "udp");

  // A few MB each way at once, in odd-sized writes, checked byte for byte.
  constexpr std::size_t Total = 6 << 20;
  std::vector<std::uint8_t> data(Total);
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  // Sends data one way while the calling thread reads it. The writer needs its own thread because
  // a write this large is held back until the other side reads.
  const auto pump = [&](DataChannelConn& from, DataChannelConn& to, std::vector<std::uint8_t>& got) {
    std::thread writer([&] {
      std::size_t off = 0;
      while (off < Total) {
        // 6291456 bytes take 63 writes: 62 of 100003 and a last one of 91270. The read buffer is
        // smaller than a write, so reads and writes do not line up.
        const std::size_t n = std::min<std::size_t>(Total - off, 100'003);
        const auto r = from.Write(std::span(data).subspan(off, n));
        ASSERT_FALSE(r.err) << r.err.message();
        off += n;
      }
    });
    std::vector<std::uint8_t> buf(70'000);
    to.SetReadDeadline(net::Clock::now() + 60s);
    while (got.size() < Total) {
      const auto r = to.Read(buf);
      if (r.err) {
        ADD_FAILURE() << r.err.message();
        // Leaves the loop rather than the function, since the writer thread must still be joined;
        // destroying a joinable std::thread ends the process.
        break;
      }
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.n));
    }
    writer.join();
  };
  std::vector<std::uint8_t> atAnswer, atOffer;
  // The second pump runs the other way at the same time, so each connection is read by one thread
  // while another writes to it.
  std::thread back([&] { pump(*p.answerConn, *p.offerConn, atOffer); });
  pump(*p.offerConn, *p.answerConn, atAnswer);
  back.join();
  EXPECT_TRUE(atAnswer == data);
  EXPECT_TRUE(atOffer == data);
  EXPECT_FALSE(p.offerConn->Close());
  EXPECT_FALSE(p.answerConn->Close());
}

TEST(WebRtcPair, MessagesKeepBoundariesAndKind) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(connect(NewWebRtc(loopbackSettings()), p));
  const std::vector<std::uint8_t> big(200'000, 0x5a);
  const std::vector<std::uint8_t> hello{'h', 'i'};
  ASSERT_FALSE(p.offerConn->WriteDataChannel(hello, true));
  // Empty messages must arrive as messages of their own kind, not vanish or look like the end of
  // the stream.
  ASSERT_FALSE(p.offerConn->WriteDataChannel({}, false));
  ASSERT_FALSE(p.offerConn->WriteDataChannel(big, false));
  ASSERT_FALSE(p.offerConn->WriteDataChannel({}, true));
  // 262145 bytes, one more than 256 KiB, must be refused, while the 200000 above pass as a single
  // message.
  const std::vector<std::uint8_t> tooBig(256 * 1024 + 1);
  EXPECT_TRUE(p.offerConn->WriteDataChannel(tooBig, false));
  p.answerConn->SetReadDeadline(net::Clock::now() + 20s);
  struct Want {
    std::size_t size;
    bool isString;
  };
  // Same order, sizes and kinds as the four accepted writes above.
  for (const Want w : {Want{2, true}, Want{0, false}, Want{200'000, false}, Want{0, true}}) {
    auto m = p.answerConn->ReadDataChannel();
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->data.size(), w.size);
    EXPECT_EQ(m->isString, w.isString);
  }
  EXPECT_FALSE(p.offerConn->Close());
}

TEST(WebRtcPair, ClosingTheStreamEndsThePeer) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(connect(NewWebRtc(loopbackSettings()), p));
  EXPECT_FALSE(p.offerConn->Close());
  // Closing again is allowed and reports no error, and so does closing the peer connection
  // afterwards.
  EXPECT_FALSE(p.offerConn->Close());
  EXPECT_FALSE(p.offerPc->Close());
  std::uint8_t b[1];
  // The side that closed gets ErrClosed from its own reads, while the far side below sees an
  // ordinary end of stream.
  EXPECT_EQ(p.offerConn->Read(b).err, net::ErrClosed());
  EXPECT_TRUE(p.offerConn->Write(b).err);
  // The other end learns it from the association's abort.
  p.answerConn->SetReadDeadline(net::Clock::now() + 20s);
  EXPECT_EQ(p.answerConn->Read(b).err, io::ErrEOF());
  EXPECT_FALSE(p.answerConn->Close());
}

// A reader that does not read holds back the writer: what the peer can make us queue is bounded.
TEST(WebRtcPair, IdleReaderStopsTheWriter) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(connect(NewWebRtc(loopbackSettings()), p));
  // 64 MiB is far more than the 16 MiB bound checked below, so the write cannot finish while
  // nobody reads and has to run into its deadline.
  const std::vector<std::uint8_t> data(64 << 20, 0x33);
  p.offerConn->SetWriteDeadline(net::Clock::now() + 3s);
  const auto w = p.offerConn->Write(data);
  EXPECT_EQ(w.err, net::ErrDeadline());
  // A write cut off by its deadline still reports how many bytes it took, and that count is what
  // the reader is owed.
  EXPECT_LT(w.n, std::size_t(16 << 20));
  // Everything accepted arrives once the reader reads.
  std::vector<std::uint8_t> buf(1 << 16);
  std::size_t got = 0;
  p.answerConn->SetReadDeadline(net::Clock::now() + 30s);
  while (got < w.n) {
    const auto r = p.answerConn->Read(buf);
    ASSERT_FALSE(r.err) << r.err.message();
    got += r.n;
  }
  // The loop stops at or past w.n, so this catches surplus bytes, such as data from the part of
  // the write that was not accepted.
  EXPECT_EQ(got, w.n);
  p.offerConn->Close();
  p.answerConn->Close();
}

TEST(WebRtcPair, ReadDeadline) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(connect(NewWebRtc(loopbackSettings()), p));
  std::uint8_t b[1];
  // Nothing is ever written, so only the deadline can end this read.
  p.answerConn->SetReadDeadline(net::Clock::now() + 100ms);
  EXPECT_EQ(p.answerConn->Read(b).err, net::ErrDeadline());
  p.offerConn->Close();
  p.answerConn->Close();
}

TEST(WebRtcPair, AnsweringConnectionTimesOutWithoutChannel) {
  const auto counters = vars::NewMap("webtorrent");
  const auto before = counters->Value("answering peer connections timed out");
  WebRtcSettings s = loopbackSettings();
  // Kept short so the timeout falls well within the polling below, which allows about ten seconds
  // (200 rounds of 50 ms).
  s.answerTimeout = 300ms;
  const auto stack = NewWebRtc(s);
  ChannelWaiter offerSide, answerSide;
  auto offer = stack->NewOffer({}, {}, "id", someHash(), offerSide.handler());
  ASSERT_TRUE(offer);
  // The offer's answer never reaches the offerer, so no channel can open.
  auto answer = stack->NewAnsweringPeerConnection({}, {}, {offer->offer, "id", someHash()}, answerSide.handler());
  ASSERT_TRUE(answer);
  for (int i = 0; i < 200 && counters->Value("answering peer connections timed out") == before; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  // Exactly one more: the timeout must be counted once, and the handler must not have run.
  EXPECT_EQ(counters->Value("answering peer connections timed out"), before + 1);
  EXPECT_EQ(answerSide.Count(), 0u);
  EXPECT_FALSE(answer->peerConnection->Close());  // already closed: harmless
  EXPECT_FALSE(offer->peerConnection->Close());
}

TEST(WebRtcPair, CertificateNotMatchingTheFingerprintEndsTheConnection) {
  WebRtcSettings s = loopbackSettings();
  s.answerTimeout = std::chrono::milliseconds(3000);
  const auto stack = NewWebRtc(s);
  // Has to be owned by a shared_ptr, because Logger() calls shared_from_this(). Only the offerer
  // logs here, so the awaited lines come from its side.
  const auto log = std::make_shared<testing::LogCapture>();
  ChannelWaiter offerSide, answerSide;
  auto offer = stack->NewOffer(log->Logger(), {}, "id", someHash(), offerSide.handler());
  ASSERT_TRUE(offer);
  auto answer = stack->NewAnsweringPeerConnection({}, {}, {offer->offer, "id", someHash()}, answerSide.handler());
  ASSERT_TRUE(answer);
  // Another certificate's fingerprint: one digit changed.
  std::string sdp = answer->answer.sdp;
  // The prefix is 22 characters long, so at lands on the first hex digit of the fingerprint.
  const auto at = sdp.find("a=fingerprint:sha-256 ") + 22;
  // Swapping between 0 and 1 always changes the digit and keeps it valid hex, so the description
  // still parses.
  sdp[at] = sdp[at] == '0' ? '1' : '0';
  // The altered description is accepted; the mismatch can only show once the peer presents its
  // certificate in the DTLS handshake.
  ASSERT_FALSE(offer->peerConnection->SetRemoteDescription({"answer", sdp}));
  // Await looks through lines already stored as well as new ones, so it does not matter if the
  // line was logged before this call.
  EXPECT_TRUE(log->Await("webrtc: dtls: the peer's certificate does not match its fingerprint"));
  EXPECT_TRUE(log->Await("webrtc PeerConnection state changed to closed"));
  EXPECT_EQ(offerSide.Count(), 0u);
  EXPECT_EQ(answerSide.Count(), 0u);
  answer->peerConnection->Close();
}

TEST(WebRtcPair, OfferWhosePeerNeverConnectsCloses) {
  WebRtcSettings s = loopbackSettings();
  // Bounds how long the offerer keeps trying, so the closed state is reached well inside Await's
  // default 20 seconds.
  s.connectTimeout = std::chrono::milliseconds(300);
  const auto stack = NewWebRtc(s);
  const auto log = std::make_shared<testing::LogCapture>();
  ChannelWaiter offerSide, answerSide;
  auto offer = stack->NewOffer(log->Logger(), {}, "id", someHash(), offerSide.handler());
  ASSERT_TRUE(offer);
  auto answer = stack->NewAnsweringPeerConnection({}, {}, {offer->offer, "id", someHash()}, answerSide.handler());
  ASSERT_TRUE(answer);
  // The answerer is gone before the offerer hears from it.
  ASSERT_FALSE(answer->peerConnection->Close());
  // The answer itself is valid and is accepted although its sender has closed; the failure comes
  // later, as a closed state with no candidate pair selected.
  ASSERT_FALSE(offer->peerConnection->SetRemoteDescription(answer->answer));
  EXPECT_TRUE(log->Await("webrtc PeerConnection state changed to closed"));
  EXPECT_EQ(offerSide.Count(), 0u);
  EXPECT_FALSE(offer->peerConnection->GetSelectedIceCandidatePair());
}

TEST(WebRtcPair, HalfOpenConnectionsAreCapped) {
  WebRtcSettings s = loopbackSettings();
  // With a cap of 2 the first two offers succeed and the third is refused, which ends the loop
  // with two entries in made.
  s.maxHalfOpen = 2;
  const auto stack = NewWebRtc(s);
  ChannelWaiter w;
  std::vector<PeerConnectionPtr> made;
  Error refused;
  for (int i = 0; i < 3 && !refused; ++i) {
    auto offer = stack->NewOffer({}, {}, "id", someHash(), w.handler());
    if (offer) made.push_back(offer->peerConnection);
    else refused = offer.error();
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused.message(), "webrtc: 2 peer connections are already being set up");
  // Answering counts against the same cap. The empty SDP would be refused anyway, so the message
  // checked below shows that the cap is tested before the description.
  auto answer = stack->NewAnsweringPeerConnection({}, {}, {{"offer", ""}, "id", someHash()}, w.handler());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(), "failed to create new connection: webrtc: 2 peer connections are already being set up");
  // A closed one makes room.
  ASSERT_FALSE(made.empty());
  // Closing must free the slot by the time Close() returns, as the next offer is made without
  // waiting.
  made.back()->Close();
  made.pop_back();
  auto again = stack->NewOffer({}, {}, "id", someHash(), w.handler());
  ASSERT_TRUE(again) << again.error().message();
  again->peerConnection->Close();
  for (auto& pc : made) pc->Close();
}

TEST(WebRtcPair, BadDescriptionsAreRefused) {
  const auto stack = NewWebRtc(loopbackSettings());
  ChannelWaiter w;
  // In turn: nothing at all, a version line alone, a long run of letters, and a media section with
  // ICE credentials but no fingerprint or candidates.
  for (const std::string& sdp : {std::string(""), std::string("v=0\r\n"), std::string(100'000, 'a'),
                                 std::string("v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=ice-ufrag:a\r\na=ice-pwd:b\r\n")}) {
    auto r = stack->NewAnsweringPeerConnection({}, {}, {{"offer", sdp}, "id", someHash()}, w.handler());
    EXPECT_FALSE(r);
  }
  auto offer = stack->NewOffer({}, {}, "id", someHash(), w.handler());
  ASSERT_TRUE(offer);
  // An offerer refuses a description of type offer, here its own SDP handed back, and also an
  // answer that has no media section.
  EXPECT_TRUE(offer->peerConnection->SetRemoteDescription({"offer", offer->offer.sdp}));
  EXPECT_TRUE(offer->peerConnection->SetRemoteDescription({"answer", "v=0\r\n"}));
  offer->peerConnection->Close();
}

}  // namespace
}  // namespace torrent::webtorrent
