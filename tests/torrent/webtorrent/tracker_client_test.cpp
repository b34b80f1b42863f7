/*
 * Drives TrackerClient from the tracker's side: RawWsServer accepts its connections and exchanges
 * frames by hand, and FakeFactory takes the place of WebRTC, so a channel opens only when a test
 * calls onOpen. Fixture sets a client up, and once it is started and connected the tests read its
 * announces with parseAnnounce and reply with offerFrame or answerFrame. The client works on
 * threads of its own, so many checks first wait for a frame, a log line or eventually(). Two tests
 * run against bittorrent-tracker instead and are skipped where it isn't installed.
 */
#include "torrent/webtorrent/tracker_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "torrent/webtorrent/byte_string.h"
#include "torrent/webtorrent/messages.h"
#include "webtorrent/ws_tracker_process.h"
#include "webtorrent/fake_webrtc.h"
#include "capture_handler.h"
#include "webtorrent/ws_server.h"

namespace torrent::webtorrent {
namespace {

using namespace std::chrono_literals;
using testing::FakeFactory;
using testing::RawWsServer;

infohash::T hashOf(std::uint8_t b) {
  infohash::T h;
  h.fill(b);
  return h;
}

// Waits for cond, polling, for at most 20 s.
template <class F>
bool eventually(F cond) {
  // The condition is tested before the deadline in each round, so a late wake-up from the sleep
  // doesn't fail a condition that has been met by then.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A client that is configured but not yet started, so a test can still change Limits, Dialer or
// PeerId before it calls Start.
struct Fixture {
  explicit Fixture(std::string url, std::vector<infohash::T> known = {hashOf(1), hashOf(2)}) {
    tc->Url = std::move(url);
    tc->WebRtc = factory;
    tc->PeerId.fill('P');
    tc->ReconnectDelay = 50ms;
    tc->OnConn = [](DataChannelConnPtr, DataChannelContext) {};
    tc->Logger = log::Logger({logs});
    // The hook keeps its own copy of the known hashes. Any other hash gets an error, which is how
    // a test plays an offer for a torrent the client doesn't have. Left is 7 so that an announce
    // can be checked to carry what the hook returned.
    tc->GetAnnounceRequest = [known](tracker::AnnounceEvent e, const infohash::T& ih) -> ostrim::Result<tracker::AnnounceRequest> {
      if (std::find(known.begin(), known.end(), ih) == known.end()) return std::unexpected(ostrim::NewError("unknown torrent"));
      tracker::AnnounceRequest r;
      r.Event = e;
      r.Left = 7;
      return r;
    };
  }
  // Runs as well when an ASSERT leaves a test early, when the client was never started and when
  // the test has already closed and joined it, so Close and Join must cope with all three.
  ~Fixture() {
    tc->Close();
    tc->Join();
  }
  // Starts the client and takes its connection at srv.
  net::ConnPtr start(RawWsServer& srv) {
    tc->Start(nullptr);
    return srv.acceptUpgrade();
  }
  std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
  std::shared_ptr<torrent::testing::CaptureHandler> logs = std::make_shared<torrent::testing::CaptureHandler>();
  std::shared_ptr<TrackerClient> tc = std::make_shared<TrackerClient>();
};

// A missing event key leaves Event empty and null offers leave the list empty, so tests can
// compare both without looking at the JSON.
AnnounceRequest parseAnnounce(const std::string& json) {
  // Announces are read back through the response shape's decoder plus a few fields.
  AnnounceRequest r;
  nlohmann::json j = nlohmann::json::parse(json);
  r.Numwant = j["numwant"];
  r.Left = j["left"];
  if (j.contains("event")) r.Event = j["event"];
  r.InfoHash = j["info_hash"];
  if (!j["offers"].is_null()) {
    for (const auto& o : j["offers"]) r.Offers.push_back(Offer{o["offer_id"], SessionDescription{o["offer"]["type"], o["offer"]["sdp"]}});
  }
  return r;
}

// A tracker's relay of another peer's offer, as a text frame.
std::string offerFrame(const infohash::T& ih, const std::string& id) {
  AnnounceResponse r;
  r.Action = "announce";
  r.InfoHash = encodeJsonByteString(ih);
  r.PeerID = "remote peer id 12345";
  r.Offer_ = SessionDescription{"offer", "remote"};
  r.OfferID = id;
  return RawWsServer::text(*r.MarshalJSON());
}

// The answer to the offer an announce carried, as a text frame.
std::string answerFrame(const AnnounceRequest& a, const std::string& sdp) {
  AnnounceResponse r;
  r.Action = "announce";
  // Copied as it stands, since the announce carries the hash already encoded; a second encoding
  // would change any byte from 0x80 up.
  r.InfoHash = a.InfoHash;
  r.Answer = SessionDescription{"answer", sdp};
  // at() throws if the announce had no offer, which fails the test at this point.
  r.OfferID = a.Offers.at(0).OfferID;
  return RawWsServer::text(*r.MarshalJSON());
}

// Follows one torrent through an early announce, a dropped connection and a stop. The client has
// to remember what it announced, because after the reconnect it announces again without being
// asked.
TEST(TrackerClient, AnnounceWaitsForTheFirstConnectionAndReannouncesAfterReconnect) {
  RawWsServer srv;
  Fixture f(srv.url());
  // Before Start: the announce must wait for the connection.
  std::thread announcer([&] { EXPECT_FALSE(f.tc->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, hashOf(1))); });
  auto s = f.start(srv);
  ASSERT_TRUE(s);
  const auto first = parseAnnounce(RawWsServer::readText(*s));
  // Joined only after the frame has been read, as the announce can't finish before start() has
  // brought the connection up.
  announcer.join();
  EXPECT_EQ(first.Numwant, 1);
  EXPECT_EQ(first.Event, "started");
  EXPECT_EQ(first.Left, 7);
  EXPECT_EQ(first.InfoHash, encodeJsonByteString(hashOf(1)));
  ASSERT_EQ(first.Offers.size(), 1u);
  EXPECT_EQ(first.Offers[0].Offer_.sdp, "fake offer 1");
  // The tracker drops the connection and comes back: the pending offer is replaced.
  (void)s->Close();
  auto s2 = srv.acceptUpgrade();
  ASSERT_TRUE(s2);
  const auto again = parseAnnounce(RawWsServer::readText(*s2));
  EXPECT_EQ(again.Event, "started");
  ASSERT_EQ(again.Offers.size(), 1u);
  // A new id shows that a fresh offer was made rather than the old one sent again, and the old
  // offer's peer connection is closed.
  EXPECT_NE(again.Offers[0].OfferID, first.Offers[0].OfferID);
  EXPECT_TRUE(f.factory->snapshot()[0].pc->closed);
  EXPECT_EQ(f.tc->Stats().Dials, 2);
  // A stopped announce makes no offer.
  ASSERT_FALSE(f.tc->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Stopped}, hashOf(1)));
  const auto stopped = RawWsServer::readText(*s2);
  EXPECT_NE(stopped.find("\"numwant\":0"), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("\"event\":\"stopped\""), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("\"offers\":null"), std::string::npos) << stopped;
  // One offer for each started announce; the stopped one added none.
  EXPECT_EQ(f.factory->count(false), 2u);
}

TEST(TrackerClient, CloseAbandonsADialTheTrackerNeverAnswers) {
  RawWsServer srv;
  Fixture f(srv.url());
  // With an hour allowed for the handshake, only Close can end the dial in good time. If it
  // didn't, Join would hang here.
  f.tc->Dialer.HandshakeTimeout = std::chrono::hours(1);
  f.tc->Start(nullptr);
  // The connection is taken and the upgrade request read, but never answered.
  auto held = srv.accept();
  ASSERT_TRUE(held);
  f.tc->Close();
  f.tc->Join();
  // A dial is counted when it is tried, even if the upgrade never completes.
  EXPECT_EQ(f.tc->Stats().Dials, 1);
}

// The error depends on how far the client got: one that never connected reports itself closed,
// while one with a connection reports the failed write on its closed WebSocket.
TEST(TrackerClient, AnnounceAfterCloseFails) {
  RawWsServer srv;
  Fixture never(srv.url());
  never.tc->Close();
  EXPECT_EQ(never.tc->Announce(tracker::AnnounceEvent{}, hashOf(1)).message(),
            "write AnnounceRequest: *webtorrent.TrackerClient closed");
  Fixture once(srv.url());
  once.tc->Start(nullptr);
  auto s = srv.acceptUpgrade();
  ASSERT_TRUE(s);
  ASSERT_TRUE(eventually([&] { return once.tc->Stats().Dials == 1; }));
  // A successful announce first, so that the failure after Close can't be put down to a missing
  // connection.
  ASSERT_FALSE(once.tc->Announce(tracker::AnnounceEvent{}, hashOf(1)));
  once.tc->Close();
  const Error err = once.tc->Announce(tracker::AnnounceEvent{}, hashOf(1));
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("write AnnounceRequest: websocket: close sent")) << err.message();
}

// Messages that can't be parsed or used are logged and skipped, and the connection stays up.
// Offers beyond the half-open bound are refused without a peer connection being made for them.
TEST(TrackerClient, HostileTrackerMessages) {
  RawWsServer srv;
  Fixture f(srv.url());
  // Of the 50 offers in the flood, three are answered and 47 refused.
  f.tc->Limits.HalfOpenAnsweringPerTracker = 3;
  auto s = f.start(srv);
  ASSERT_TRUE(s);
  std::string burst = RawWsServer::text("{not json") + RawWsServer::text("{\"offer\":{},\"info_hash\":\"short\"}") +
                      RawWsServer::text("{\"offer\":{},\"info_hash\":\"\\u0100\"}") +
                      RawWsServer::text("{\"action\":\"announce\",\"interval\":120,\"complete\":1}") +
                      offerFrame(hashOf(9), "unknown torrent");
  // A flood: only the half-open bound's worth get peer connections.
  for (int i = 0; i < 50; ++i) burst += offerFrame(hashOf(1), "flood " + std::to_string(i));
  // All 55 frames go out in one send, so the client also has to take apart frames that arrive
  // together.
  RawWsServer::send(*s, burst);
  std::vector<std::string> answers;
  for (int i = 0; i < 3; ++i) answers.push_back(RawWsServer::readText(*s));
  for (const auto& a : answers) {
    const auto r = decodeAnnounceResponse(a);
    ASSERT_TRUE(r) << a;
    EXPECT_EQ(r->ToPeerID, "remote peer id 12345");
    // Fixture fills the peer id with 'P', and an id is 20 bytes long.
    EXPECT_EQ(r->PeerID, std::string(20, 'P'));
    ASSERT_TRUE(r->Answer);
    EXPECT_EQ(r->Answer->sdp, "fake answer to remote");
  }
  // The connection survives all of it; a ping gets its pong... and no more peer connections.
  RawWsServer::send(*s, RawWsServer::frame(0x89, "alive"));
  // 0x89 is a complete ping frame and 0x8A its pong. Since this reads the very next frame, a
  // fourth answer sent ahead of the pong would turn up here instead.
  const auto pong = RawWsServer::readFrame(*s);
  EXPECT_EQ(pong.first, 0x8A);
  EXPECT_EQ(f.factory->count(true), 3u);
  // The offer for hashOf(9) was turned down before any peer connection was made for it.
  for (const auto& m : f.factory->snapshot()) EXPECT_EQ(m.infoHash, hashOf(1));
  const auto& logs = *f.logs;
  EXPECT_TRUE(logs.has(log::Level::Warning, "error unmarshalling announce response: "));
  EXPECT_TRUE(logs.has(log::Level::Warning, "error decoding info_hash in offer: string decoded to 5 bytes"));
  EXPECT_TRUE(logs.has(log::Level::Warning, "error decoding info_hash in offer: rune out of bounds: 256"));
  EXPECT_TRUE(logs.has(log::Level::Warning, "unhandled announce response \"{\\\"action\\\":\\\"announce\\\",\\\"interval\\\":120,"));
  EXPECT_TRUE(logs.has(log::Level::Error, "handling offer for infohash 0909090909090909090909090909090909090909: unknown torrent"));
  EXPECT_TRUE(logs.has(log::Level::Error, "handling offer for infohash 0101010101010101010101010101010101010101: too many "
                                          "half-open answering peer connections"));
  // An answering connection that opens frees its place.
  auto made = f.factory->snapshot();
  // Fixture's OnConn ignores its channel, so a null one will do. Opening turns the connection from
  // half-open into converted, which leaves two of the three places taken and lets the next offer
  // through.
  made[0].onOpen(nullptr, DataChannelContext{});
  EXPECT_EQ(f.tc->Stats().ConvertedInboundConns, 1);
  RawWsServer::send(*s, offerFrame(hashOf(1), "after open"));
  (void)RawWsServer::readText(*s);
  EXPECT_EQ(f.factory->count(true), 4u);
}

TEST(TrackerClient, ATrackerAnsweringEveryOfferCannotMakeConnectionsWithoutEnd) {
  RawWsServer srv;
  Fixture f(srv.url());
  f.tc->Limits.PendingOffersPerTracker = 3;
  auto s = f.start(srv);
  ASSERT_TRUE(s);
  // The counter is shared by all clients in the process, so the test compares against its value
  // before the first announce.
  const auto announcesBefore = webtorrentVars().Value("outbound announces");
  ASSERT_FALSE(f.tc->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, hashOf(1)));
  // Each answer brings a fresh announce, until the answered ones, still half-open, fill the bound.
  for (int i = 0; i < 3; ++i) {
    const auto a = parseAnnounce(RawWsServer::readText(*s));
    ASSERT_EQ(a.Offers.size(), 1u);
    RawWsServer::send(*s, answerFrame(a, "at once"));
  }
  // The fourth announce is refused; counted as it starts, it is only done once it says so.
  ASSERT_TRUE(eventually([&] { return f.logs->has(log::Level::Debug, "creating offer: too many pending offers"); }));
  // One announce by the test and three set off by the answers make four. The last failed before
  // its offer was made, so the factory stays at three.
  EXPECT_EQ(webtorrentVars().Value("outbound announces") - announcesBefore, 4);
  EXPECT_EQ(f.factory->count(false), 3u);
  // A channel that opens frees its place.
  f.factory->snapshot()[0].onOpen(nullptr, DataChannelContext{});
  EXPECT_EQ(f.tc->Stats().ConvertedOutboundConns, 1);
  // Two answered offers are still half-open, so exactly one place is free and this announce makes
  // the fourth offer.
  ASSERT_FALSE(f.tc->Announce(tracker::AnnounceEvent{}, hashOf(1)));
  EXPECT_EQ(f.factory->count(false), 4u);
}

TEST(TrackerClient, PendingOffersAreBoundedAndExpire) {
  RawWsServer srv;
  Fixture f(srv.url());
  f.tc->Limits.PendingOffersPerTracker = 2;
  // Long enough for the three announces below to run before the first offer expires, and short
  // enough to wait out.
  f.tc->Limits.OfferTimeout = 300ms;
  auto s = f.start(srv);
  ASSERT_TRUE(s);
  ASSERT_FALSE(f.tc->Announce(tracker::AnnounceEvent{}, hashOf(1)));
  ASSERT_FALSE(f.tc->Announce(tracker::AnnounceEvent{}, hashOf(2)));
  // The bound covers the whole tracker client and not each torrent: hashOf(1) has one offer
  // pending, but hashOf(2) holds the other place.
  EXPECT_EQ(f.tc->Announce(tracker::AnnounceEvent{}, hashOf(1)).message(), "creating offer: too many pending offers");
  EXPECT_EQ(f.factory->count(false), 2u);
  // Expired offers close and make room.
  ASSERT_TRUE(eventually([&] {
    const auto m = f.factory->snapshot();
    return m[0].pc->closed && m[1].pc->closed;
  }));
  EXPECT_FALSE(f.tc->Announce(tracker::AnnounceEvent{}, hashOf(1)));
}

TEST(TrackerClient, TotalsBindEveryTrackerClientSharingThem) {
  RawWsServer srv1, srv2;
  Fixture a(srv1.url()), b(srv2.url());
  // One budget shared by two clients. The capitalised members are the limits, and the lower-case
  // ones count what both clients hold together.
  auto totals = std::make_shared<TrackerClientLimits::Budget>();
  totals->PendingOffers = 1;
  totals->HalfOpenAnswering = 1;
  a.tc->Limits.Totals = totals;
  b.tc->Limits.Totals = totals;
  a.tc->Start(nullptr);
  b.tc->Start(nullptr);
  auto s1 = srv1.acceptUpgrade();
  auto s2 = srv2.acceptUpgrade();
  ASSERT_TRUE(s1 && s2);
  ASSERT_FALSE(a.tc->Announce(tracker::AnnounceEvent{}, hashOf(1)));
  (void)RawWsServer::readText(*s1);
  // b has no offer of its own yet; a's pending offer uses up the shared limit. b is refused before
  // it asks its factory for a connection.
  EXPECT_EQ(b.tc->Announce(tracker::AnnounceEvent{}, hashOf(1)).message(), "creating offer: too many pending offers");
  EXPECT_EQ(b.factory->count(false), 0u);
  // Releasing a's offer frees the place.
  a.tc->CloseOffersForInfohash(hashOf(1));
  EXPECT_FALSE(b.tc->Announce(tracker::AnnounceEvent{}, hashOf(1)));
  (void)RawWsServer::readText(*s2);
  // One half-open answering connection between them.
  RawWsServer::send(*s1, offerFrame(hashOf(2), "x"));
  (void)RawWsServer::readText(*s1);
  // The refused offer gets no reply, so a ping follows it. When the pong is the next frame, b has
  // dealt with the offer and sent no answer.
  RawWsServer::send(*s2, offerFrame(hashOf(2), "x") + RawWsServer::frame(0x89, ""));
  EXPECT_EQ(RawWsServer::readFrame(*s2).first, 0x8A);
  EXPECT_EQ(a.factory->count(true), 1u);
  EXPECT_EQ(b.factory->count(true), 0u);
  EXPECT_EQ(totals->halfOpenAnswering.load(), 1u);
  a.tc->Close();
  // Close gives back a's half-open place at once, before any Join. b's pending offer isn't a's to
  // release, so that count stays at one.
  EXPECT_EQ(totals->halfOpenAnswering.load(), 0u);
  EXPECT_EQ(totals->pendingOffers.load(), 1u);
}

// The message carries the id of the client's own pending offer, so handling it as an answer would
// complete that offer. It must be answered as a remote offer, leaving the pending one untouched.
TEST(TrackerClient, AMessageWithOfferAndAnswerIsAnOffer) {
  RawWsServer srv;
  Fixture f(srv.url());
  auto s = f.start(srv);
  ASSERT_TRUE(s);
  ASSERT_FALSE(f.tc->Announce(tracker::AnnounceEvent{}, hashOf(1)));
  const auto a = parseAnnounce(RawWsServer::readText(*s));
  AnnounceResponse both;
  both.Action = "announce";
  both.InfoHash = a.InfoHash;
  both.Offer_ = SessionDescription{"offer", "remote"};
  both.Answer = SessionDescription{"answer", "remote"};
  both.OfferID = a.Offers.at(0).OfferID;
  RawWsServer::send(*s, RawWsServer::text(*both.MarshalJSON()));
  const auto reply = decodeAnnounceResponse(RawWsServer::readText(*s));
  ASSERT_TRUE(reply && reply->Answer);
  EXPECT_EQ(reply->OfferID, a.Offers[0].OfferID);
  const auto own = f.factory->snapshot().at(0);
  std::lock_guard l(own.pc->mu);
  // remote is set only by SetRemoteDescription, so an empty one shows that the included answer
  // wasn't applied.
  EXPECT_FALSE(own.pc->remote);
}

TEST(TrackerClient, AnswerCompletesOfferAndAnnouncesAnother) {
  RawWsServer srv;
  Fixture f(srv.url());
  auto s = f.start(srv);
  ASSERT_TRUE(s);
  ASSERT_FALSE(f.tc->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, hashOf(1)));
  ASSERT_FALSE(f.tc->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, hashOf(2)));
  // Frames arrive in the order of the announces: this one is for hashOf(1), and the one for
  // hashOf(2) is read and dropped so that the follow-up comes next.
  const auto a1 = parseAnnounce(RawWsServer::readText(*s));
  (void)RawWsServer::readText(*s);
  // Sent twice: the second finds no pending offer and is ignored.
  RawWsServer::send(*s, answerFrame(a1, "theirs") + answerFrame(a1, "theirs"));
  ASSERT_TRUE(eventually([&] { return f.logs->has(log::Level::Warning, "could not find offer for id \""); }));
  const auto next = parseAnnounce(RawWsServer::readText(*s));
  // The announce that follows an answer is a plain one without an event, for the same torrent.
  EXPECT_EQ(next.Event, "");
  EXPECT_EQ(next.InfoHash, a1.InfoHash);
  const auto made = f.factory->snapshot();
  {
    std::lock_guard l(made[0].pc->mu);
    ASSERT_TRUE(made[0].pc->remote);
    EXPECT_EQ(made[0].pc->remote->sdp, "theirs");
  }
  // Releasing one torrent drops only its offers.
  f.tc->CloseOffersForInfohash(hashOf(2));
  // Offers were made in announce order, so made[1] is the one for hashOf(2). made[0] has been
  // answered but belongs to the other torrent and stays open.
  EXPECT_TRUE(made[1].pc->closed);
  EXPECT_FALSE(made[0].pc->closed);
  ASSERT_TRUE(eventually([&] { return f.factory->count(false) == 3; }));
  EXPECT_FALSE(f.factory->snapshot()[2].pc->closed);
}

TEST(TrackerClient, ReconnectsWhenBittorrentTrackerComesBack) {
  if (!webtorrent::testing::NodeWsTracker::installed()) GTEST_SKIP() << "bittorrent-tracker is not installed";
  auto node = std::make_unique<webtorrent::testing::NodeWsTracker>();
  // The second tracker has to listen on the same port, because the client keeps dialling the URL
  // it was given.
  const int port = node->port();
  Fixture f(node->url());
  f.tc->Start(nullptr);
  ASSERT_FALSE(f.tc->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, hashOf(1)));
  ASSERT_TRUE(eventually([&] { return node->event(100ms).find("\"start\"") != std::string::npos; }));
  // The tracker goes away and comes back on the same port, knowing nothing of us.
  node.reset();
  // The old tracker is ended before this, or its port would still be taken.
  node = std::make_unique<webtorrent::testing::NodeWsTracker>(port);
  ASSERT_TRUE(eventually([&] { return node->event(100ms).find("\"start\"") != std::string::npos; }));
  // A lower bound, since tries made while the tracker was down count as dials too.
  EXPECT_GE(f.tc->Stats().Dials, 2);
  EXPECT_TRUE(f.logs->has(log::Level::Info, "reannouncing 1 infohashes after restart"));
  const auto made = f.factory->snapshot();
  ASSERT_GE(made.size(), 2u);
  EXPECT_TRUE(made[0].pc->closed);
  EXPECT_NE(made[1].offerId, made[0].offerId);
}

TEST(TrackerClient, TwoClientsMeetThroughBittorrentTracker) {
  if (!webtorrent::testing::NodeWsTracker::installed()) GTEST_SKIP() << "bittorrent-tracker is not installed";
  webtorrent::testing::NodeWsTracker node;
  const std::string url = node.url();
  Fixture a(url), b(url);
  a.tc->PeerId.fill('A');
  b.tc->PeerId.fill('B');
  // Both fixtures now use one factory, so a single snapshot shows the offers and answers of both
  // clients.
  b.factory = a.factory;
  b.tc->WebRtc = a.factory;
  a.tc->Start(nullptr);
  b.tc->Start(nullptr);
  ASSERT_FALSE(b.tc->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, hashOf(1)));
  // b must be known to the tracker before a announces, so that there is a peer to pass a's offer
  // to.
  ASSERT_TRUE(eventually([&] { return node.event(100ms).find("start") != std::string::npos; }));
  ASSERT_FALSE(a.tc->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, hashOf(1)));
  // b answers a's offer through the tracker; a takes the answer and offers anew.
  ASSERT_TRUE(eventually([&] { return a.factory->count(true) >= 1; }));
  ASSERT_TRUE(eventually([&] {
    for (const auto& m : a.factory->snapshot()) {
      std::lock_guard l(m.pc->mu);
      if (!m.answering && m.pc->remote) return true;
    }
    return false;
  }));
  std::string answeredId;
  std::vector<std::string> answeringIds;
  for (const auto& m : a.factory->snapshot()) {
    std::lock_guard l(m.pc->mu);
    if (!m.answering && m.pc->remote) {
      // rfind with position 0 tests for a prefix. The text shows that the answer was made from an
      // offer of the fake stack and came back through the tracker whole.
      EXPECT_EQ(m.pc->remote->sdp.rfind("fake answer to fake offer", 0), 0u) << m.pc->remote->sdp;
      answeredId = m.offerId;
    }
    if (m.answering) answeringIds.push_back(m.offerId);
  }
  // The offer that got its answer and the connection that answered it must have the same id, so
  // the id came through the tracker unchanged in both directions.
  EXPECT_NE(std::find(answeringIds.begin(), answeringIds.end(), answeredId), answeringIds.end());
  // One offer from each client's own announce and one more from the announce that follows the
  // answer make three.
  ASSERT_TRUE(eventually([&] { return a.factory->count(false) >= 3; }));
}

}  // namespace
}  // namespace torrent::webtorrent
