// The engine's side of WebTorrent: shared tracker clients, the torrents' announcers, and data
// channels becoming peer connections.
#include <gtest/gtest.h>

#include <thread>

#include "download_fixture.h"
#include "torrent/websocket_trackers.h"
#include "torrent/webtorrent/byte_string.h"
#include "webtorrent/ws_tracker_process.h"
#include "webtorrent/fake_webrtc.h"
#include "webtorrent/linked_webrtc.h"
#include "webtorrent/ws_server.h"

namespace torrent {
namespace {

using namespace std::chrono_literals;
using webtorrent::testing::FakeFactory;
using webtorrent::testing::RawWsServer;

// The hash is one byte repeated, so hashOf(3) prints as 03 twenty times over, which the error
// texts checked below rely on.
infohash::T hashOf(std::uint8_t b) {
  infohash::T h;
  h.fill(b);
  return h;
}

// Get hands back the client for a URL together with a function that ends this one use of it. The
// first release may drop its own torrent's offers only; the last one closes what is left and
// passes the client to Retire.
TEST(WebsocketTrackers, TorrentsShareOneClientUntilTheLastRelease) {
  RawWsServer srv;
  auto factory = std::make_shared<FakeFactory>();
  websocketTrackers w;
  w.WebRtc = factory;
  w.GetAnnounceRequest = [](tracker::AnnounceEvent e, const infohash::T&) -> Result<tracker::AnnounceRequest> {
    tracker::AnnounceRequest r;
    r.Event = e;
    return r;
  };
  // A retired client is kept here so that the test can Join it itself, outside the release call
  // that gave it up.
  std::vector<std::shared_ptr<webtorrent::TrackerClient>> retired;
  w.Retire = [&](std::shared_ptr<webtorrent::TrackerClient> tc) { retired.push_back(std::move(tc)); };
  auto [tc1, release1] = w.Get(srv.url(), hashOf(1));
  auto [tc2, release2] = w.Get(srv.url(), hashOf(2));
  EXPECT_EQ(tc1, tc2);
  // The upgrade has to be accepted before the announces, because Announce waits for the first
  // connection and would block this thread.
  auto s = srv.acceptUpgrade();
  ASSERT_TRUE(s);
  // An Error tests true when it is set, so ASSERT_FALSE checks that the announce succeeded.
  ASSERT_FALSE(tc1->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, hashOf(1)));
  ASSERT_FALSE(tc1->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, hashOf(2)));
  release1();
  // Entries are in the order the offers were made: made[0] belongs to hashOf(1), made[1] to
  // hashOf(2). The copy shares its peer connections with the factory, so closed can be read again
  // after the second release.
  const auto made = factory->snapshot();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_TRUE(made[0].pc->closed);
  EXPECT_FALSE(made[1].pc->closed);
  EXPECT_TRUE(retired.empty());
  release2();
  EXPECT_TRUE(made[1].pc->closed);
  ASSERT_EQ(retired.size(), 1u);
  retired[0]->Join();
  // A new use makes a new client.
  auto [tc3, release3] = w.Get(srv.url(), hashOf(1));
  // retired still holds the first client, so its address can't have been reused and the comparison
  // really tells two clients apart.
  EXPECT_NE(tc3, tc1);
  release3();
  retired.back()->Join();
}

TEST(WebsocketTrackers, StatusLine) {
  RawWsServer srv;
  auto tc = std::make_shared<webtorrent::TrackerClient>();
  tc->Url = srv.url();
  tc->WebRtc = std::make_shared<FakeFactory>();
  tc->ReconnectDelay = 10ms;
  tc->Start(nullptr);
  (void)srv.acceptUpgrade()->Close();
  auto s = srv.acceptUpgrade();
  ASSERT_TRUE(s);
  websocketTrackerStatus status(*url::Parse(srv.url()), tc);
  // The server closed the first connection and then accepted another, which makes two dials. No
  // data channel has opened, so both conversion counts are zero.
  EXPECT_EQ(status.statusLine(), "{Dials:2 ConvertedInboundConns:0 ConvertedOutboundConns:0}");
  EXPECT_EQ(status.URL().Scheme, "ws");
  tc->Close();
  tc->Join();
}

// Two engine clients find each other through bittorrent-tracker's WebSocket tracker and the
// leecher downloads the torrent over the data channels alone: once over channels the test links
// itself (the engine's side alone), once over the real WebRTC stack on loopback.
enum class Stack { Linked, Real };

class WebtorrentDownload : public ::testing::TestWithParam<Stack> {};

TEST_P(WebtorrentDownload, ThroughBittorrentTracker) {
  if (!webtorrent::testing::NodeWsTracker::installed()) GTEST_SKIP() << "bittorrent-tracker is not installed";
  webtorrent::testing::NodeWsTracker node;
  const std::string url = node.url();
  // Kept under its concrete type, since channelsOpened() isn't part of the factory interface. It
  // is declared before the clients and so outlives them.
  auto linked = std::make_shared<webtorrent::testing::LinkedFactory>();
  webtorrent::PeerConnectionFactoryPtr factory = linked;
  if (GetParam() == Stack::Real) {
    webtorrent::WebRtcSettings settings;
    settings.localAddresses = {"127.0.0.1"};
    factory = webtorrent::NewWebRtc(settings);
  }
  const auto tweak = [&](ClientConfig& cfg) {
    cfg.WebRtc = factory;
    cfg.DisablePEX = true;
    // No listener to find: only the data channels can carry the torrent.
    cfg.AcceptPeerConnections = false;
  };
  // These counters belong to the process and keep what other tests added, so only the difference
  // from openedBefore means anything. The offering end raises one and the answering end the other.
  const auto opened = [] {
    auto& v = webtorrent::webtorrentVars();
    return v.Value("outbound offers answered with datachannel") + v.Value("answering peer connection conversions");
  };
  const auto openedBefore = opened();
  // Static, so that both runs of the parameterised test share one torrent.
  static const auto f = torrent::testing::makeTorrent(torrent::testing::patternBytes(300'000, 7), 64 << 10, {300'000}, "webtorrent");
  auto seeder = torrent::testing::startDownloadClient(f, true, false, tweak);
  auto leecher = torrent::testing::startDownloadClient(f, false, false, tweak);
  for (auto* c : {seeder.get(), leecher.get()}) {
    // The client's lock is held over both the adding of the tracker and the look at the
    // announcers, and again below for the status line and the connection list.
    std::lock_guard lock(c->cl->_mu);
    c->t->addTrackers({{url}});
    ASSERT_TRUE(c->t->trackerAnnouncers.contains(url));
  }
  ASSERT_TRUE(leecher->waitComplete(60s)) << leecher->status();
  EXPECT_EQ(leecher->readAll(), f.data);
  if (GetParam() == Stack::Linked) {
    // A lower bound, because each client may answer the other's offer and open more than one
    // channel.
    EXPECT_GE(linked->channelsOpened(), 1);
  } else {
    // The stack counts each channel at both of its ends.
    EXPECT_GE(opened() - openedBefore, 2);
  }
  {
    std::lock_guard lock(leecher->cl->_mu);
    const auto line = leecher->t->trackerAnnouncers.at(url)->statusLine();
    // One dial means the tracker connection lasted through the whole download.
    EXPECT_TRUE(line.starts_with("{Dials:1 ")) << line;
    for (const auto& c : leecher->t->conns) EXPECT_EQ(c->Network, "webrtc");
  }
  EXPECT_GE(webtorrent::webtorrentVars().Value("outbound offers answered"), 1);
}

INSTANTIATE_TEST_SUITE_P(Stacks, WebtorrentDownload, ::testing::Values(Stack::Linked, Stack::Real),
                         [](const auto& info) { return info.param == Stack::Linked ? "linked" : "webrtc"; });

// The stack may call a client's hooks after the client is gone. OnConn must then still close the
// channel it is given, and GetAnnounceRequest must return an error, both without touching the
// client.
TEST(WebtorrentEngine, ChannelOpeningAfterTheClientHasGoneIsClosed) {
  auto cfg = torrent::testing::loopbackClientConfig();
  cfg->WebRtc = std::make_shared<FakeFactory>();
  auto cl = Client::New(cfg);
  ASSERT_TRUE(cl);
  // What the WebRTC stack keeps of the client: the hooks of its tracker clients.
  const auto onConn = (*cl)->websocketTrackers->OnConn;
  // Both hooks are copied out now, because the client they are read through is given up below.
  const auto getAnnounceRequest = (*cl)->websocketTrackers->GetAnnounceRequest;
  (*cl)->Close();
  cl->reset();
  // A real TCP pair serves as the channel, so that a close at one end can be seen at the other.
  auto l = net::ListenTCP("tcp4", "127.0.0.1", 0);
  ASSERT_TRUE(l);
  const auto addr = (*l)->Addr()->ipPort();
  auto ours = net::DialTCP(ostrim::Context::Background(), addr->first, addr->second);
  auto theirs = (*l)->Accept();
  ASSERT_TRUE(ours && theirs);
  onConn(std::make_shared<webtorrent::testing::ConnChannel>(*ours), webtorrent::DataChannelContext{"id", true, hashOf(1), nullptr});
  std::array<std::uint8_t, 1> b{};
  (*theirs)->SetReadDeadline(net::Clock::now() + 20s);
  // ours still holds the connection, so the end of file comes from a Close by the hook and not
  // from the channel object being destroyed. Running into the deadline would give a different
  // error.
  EXPECT_TRUE(ostrim::Is((*theirs)->Read(b).err, io::ErrEOF()));
  EXPECT_FALSE(getAnnounceRequest(tracker::AnnounceEvent{}, hashOf(1)));
}

// No torrent has been added, so any infohash is unknown, and the error names it in hex.
TEST(WebtorrentEngine, UnknownInfoHashIsRefusedByTheEngine) {
  auto cfg = torrent::testing::loopbackClientConfig();
  cfg->WebRtc = std::make_shared<FakeFactory>();
  auto cl = Client::New(cfg);
  ASSERT_TRUE(cl);
  const auto r = (*cl)->webtorrentAnnounceRequest(tracker::AnnounceEvent{}, hashOf(3));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no torrent for infohash 0303030303030303030303030303030303030303");
  (*cl)->Close();
}

}  // namespace
}  // namespace torrent
