// The client's side of the DHT: its servers, the per-torrent announcer and the peers it feeds in.

#include <gtest/gtest.h>

#include <atomic>

#include "../download_fixture.h"
#include "torrent/dht/server.h"

namespace torrent {
namespace {

using namespace std::chrono_literals;
using testing::startDownloadClient;

// Every node of these tests shares 127.0.0.1, and with it one rate-limit bucket.
void unlimited(dht::ServerConfig& c) {
  c.PacketsPerSecondPerAddr = 1e6;
  c.PacketBurstPerAddr = 1e6;
}

std::shared_ptr<dht::Server> bootstrapNode() {
  dht::ServerConfig cfg;
  // Port 0 lets the system pick a free port, so parallel test runs don't collide; withDhtFrom
  // reads the chosen one back through Addr().
  cfg.Conn = *dht::UdpSocket::Listen("udp4", "127.0.0.1", 0);
  cfg.TickInterval = 50ms;
  unlimited(cfg);
  return *dht::Server::New(std::move(cfg));
}

// A loopback client whose DHT starts from node and from nothing else.
std::function<void(ClientConfig&)> withDhtFrom(const dht::Server& node) {
  // Taken out here and captured by value, so the callbacks stored in the client's config hold no
  // reference to node.
  const int port = node.Addr()->ipPort()->second;
  return [port](ClientConfig& c) {
    c.NoDHT = false;
    c.ConfigureBrenvikDhtServer = unlimited;
    c.DhtStartingNodes = [port](const std::string&) -> StartingNodesGetter {
      return [port] {
        return Result<std::vector<KrpcNodeAddr>>(std::vector{KrpcNodeAddr{*net::ParseIP("127.0.0.1"), port}});
      };
    };
  };
}

TEST(ClientDht, TwoClientsFindEachOtherOnlyThroughTheDhtAndDownload) {
  const auto f = testing::makeTorrent(testing::patternBytes(300 * 1024, 7), 32 * 1024);
  auto node = bootstrapNode();
  auto seeder = startDownloadClient(f, true, false, withDhtFrom(*node));
  ASSERT_EQ(seeder->cl->DhtServers().size(), 1u) << "one DHT server on 127.0.0.1";
  // Without uTP the DHT takes the listen port, so announcing with the implied port is right.
  EXPECT_EQ(addrPortOrZero(*seeder->cl->DhtServers()[0]->Addr()), seeder->port);
  dht::Id ih;
  std::copy(f.infoHash.begin(), f.infoHash.end(), ih.begin());
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The leecher must not start before the announce is stored. Its first search would otherwise
  // find no peer, and the count of exactly one announce checked at the end could no longer be
  // relied on.
  while (node->NumStoredPeers(ih) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the seeder never announced";
    std::this_thread::sleep_for(10ms);
  }
  auto leecher = startDownloadClient(f, false, true, withDhtFrom(*node));
  ASSERT_TRUE(leecher->waitComplete(60s)) << leecher->status();
  EXPECT_EQ(leecher->readAll(), f.data);
  // One announce both made the leecher known and brought back the seeder, so no second round was
  // needed.
  EXPECT_NE(leecher->status().find("DHT Announces: 1\n"), std::string::npos) << leecher->status();
}

TEST(ClientDht, OnByDefaultOneServerPerFamilyAndOffWithNoDht) {
  auto cfg = testing::loopbackClientConfig();
  ASSERT_TRUE(cfg->NoDHT) << "the shared loopback config keeps the DHT off";
  EXPECT_FALSE(NewDefaultClientConfig()->NoDHT);
  auto off = Client::New(cfg);
  ASSERT_TRUE(off);
  EXPECT_TRUE((*off)->DhtServers().empty());
  (*off)->Close();

  // The same config object serves the second client, which is created only after the first one is
  // closed.
  cfg->NoDHT = false;
  // An empty list gives the server no node to contact at the start, so the test depends on no
  // outside network.
  cfg->DhtStartingNodes = [](const std::string&) -> StartingNodesGetter {
    return [] { return Result<std::vector<KrpcNodeAddr>>(std::vector<KrpcNodeAddr>{}); };
  };
  auto on = Client::New(cfg);
  ASSERT_TRUE(on);
  ASSERT_EQ((*on)->DhtServers().size(), 1u) << "127.0.0.1 only: no IPv6 server";
  const auto s = (*on)->DhtServers()[0];
  EXPECT_EQ(s->Addr()->Network(), "udp4");
  // AddNode returns an Error, which converts to true when it is set, so this expects a failure.
  EXPECT_TRUE(s->AddNode(KrpcNodeAddr{*net::ParseIP("127.0.0.1"), 0})) << "a node without a port is refused";
  const std::string status = (*on)->StatusText();
  EXPECT_NE(status.find("udp4 DHT server at " + s->Addr()->String() + ":\n"), std::string::npos) << status;
  (*on)->Close();
}

// A DHT server that fails every announce, or hands out one prepared batch.
class fakeDhtServer final : public DhtServer {
 public:
  // Empty means each announce fails; otherwise each announce gets its own copy. It is read without
  // the lock, so a test fills it in before handing the server to a client.
  std::vector<IpPort> batch;
  // Atomic, so a test can read it without taking mu, which callTimes does need.
  std::atomic<int> calls{0};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::chrono::steady_clock::time_point> callTimes;

  Error AddNode(const KrpcNodeAddr&) override { return nullptr; }
  net::AddrPtr Addr() const override { return std::make_shared<net::IPAddr>("udp", *net::ParseIP("127.0.0.1"), 1); }
  Result<std::shared_ptr<DhtAnnounce>> Announce(const infohash::T&, int, bool) override {
    {
      // The time and the count change under mu, the mutex the tests wait with, so a waiter cannot
      // check its condition, miss the change and then sleep through the notification that follows.
      std::lock_guard lock(mu);
      callTimes.push_back(std::chrono::steady_clock::now());
      ++calls;
    }
    cv.notify_all();
    if (batch.empty()) return std::unexpected(ostrim::NewError("no initial nodes"));
    struct once final : DhtAnnounce {
      std::vector<IpPort> b;
      void Close() override {}
      // The first call moves the batch out and leaves an empty vector behind, so the second call
      // returns nothing, which tells the consumer that the announce is over.
      std::vector<IpPort> Peers() override { return std::exchange(b, {}); }
    };
    auto a = std::make_shared<once>();
    a->b = batch;
    return std::shared_ptr<DhtAnnounce>(a);
  }
  std::array<std::uint8_t, 20> ID() const override { return {}; }
  void Ping(const IpPort&) override {}
  std::string Stats() const override { return ""; }
  void WriteStatus(std::string&) const override {}
};

// Gives the client a way to connect without any network: its presence is what lets announcing
// begin, while each dial fails at once.
class nullDialer final : public dialer::T {
 public:
  net::Result<net::ConnPtr> Dial(const ostrim::Context&, std::string_view) override {
    return std::unexpected(net::Error(ostrim::NewError("no network")));
  }
  std::string DialerNetwork() const override { return "tcp"; }
};

TEST(ClientDht, AnnouncerBacksOffWhileAnnouncingFails) {
  auto cfg = NewDefaultClientConfig();
  cfg->Logger = log::Logger();
  Client cl(cfg);
  cl.AddDialer(std::make_shared<nullDialer>());
  auto s = std::make_shared<fakeDhtServer>();
  cl.AddDhtServer(s);
  auto [t, isNew] = cl.AddTorrentInfoHash(infohash::T{});
  {
    std::unique_lock lock(s->mu);
    // Two gaps need three recorded calls. The lock stays held for the checks below, so callTimes
    // cannot grow while it is being read.
    ASSERT_TRUE(s->cv.wait_for(lock, 20s, [&] { return s->callTimes.size() >= 3; }));
    // Without the pause a failing server is asked again at once, thousands of times a second.
    EXPECT_GE(s->callTimes[1] - s->callTimes[0], 900ms);
    // The second pause has to be about a second longer than the first, so a fixed delay of one
    // second would fail here.
    EXPECT_GE(s->callTimes[2] - s->callTimes[1], 1900ms);
  }
  t->Drop();
  // Guards numDHTAnnounces. Being declared after cl, the lock is released before the client is
  // destroyed, so the destructor does not run with its mutex still held by this test.
  std::lock_guard lock(cl._mu);
  EXPECT_EQ(t->numDHTAnnounces, s->calls.load()) << "each try counts, failed or not";
}

TEST(ClientDht, NoAnnounceUntilThereIsAWayToConnect) {
  auto cfg = NewDefaultClientConfig();
  cfg->Logger = log::Logger();
  Client cl(cfg);
  auto s = std::make_shared<fakeDhtServer>();
  cl.AddDhtServer(s);
  auto [t, isNew] = cl.AddTorrentInfoHash(infohash::T{});
  {
    // A wake-up without a dialer or listener finds nothing to do.
    std::lock_guard lock(cl._mu);
    cl.event.notify_all();
  }
  EXPECT_EQ(s->calls.load(), 0);
  // From here on the client has a way to connect, and the next wake-up must lead to an announce.
  // The event is notified by hand so that the announcer looks at its condition again.
  cl.AddDialer(std::make_shared<nullDialer>());
  {
    std::lock_guard lock(cl._mu);
    cl.event.notify_all();
  }
  {
    std::unique_lock lock(s->mu);
    EXPECT_TRUE(s->cv.wait_for(lock, 20s, [&] { return s->calls.load() >= 1; }));
  }
  t->Drop();
}

TEST(ClientDht, FoundPeersBecomeCandidatesExceptPortZero) {
  auto cfg = NewDefaultClientConfig();
  cfg->Logger = log::Logger();
  // With the background announcer off, the single AnnounceToDht call below is the only source of
  // peers, so the candidate list can be compared exactly.
  cfg->PeriodicallyAnnounceTorrentsToDht = false;
  Client cl(cfg);
  auto s = std::make_shared<fakeDhtServer>();
  // Nobody can be dialled on port 0, so only the second address may become a candidate.
  s->batch = {IpPort{*net::ParseIP("192.0.2.1"), 0}, IpPort{*net::ParseIP("192.0.2.2"), 7777}};
  cl.AddDhtServer(s);
  auto [t, isNew] = cl.AddTorrentInfoHash(infohash::T{});
  EXPECT_EQ(s->calls.load(), 0) << "no announcer when periodic announcing is off";
  auto h = t->AnnounceToDht(s);
  ASSERT_FALSE(h.err);
  // Waits until the batch has been consumed; peers read earlier could still be empty.
  ASSERT_TRUE(h.done->waitFor(20s));
  std::vector<std::pair<std::string, std::string>> got;
  {
    // The peers belong to the client's shared state, so they are copied out under its lock and
    // checked after it is released.
    std::lock_guard lock(cl._mu);
    t->peers.Each([&](const PeerInfo& p) { got.emplace_back(p.addrString(), p.Source); });
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "192.0.2.2:7777");
  EXPECT_EQ(got[0].second, "Hg");
  h.stop();
  t->Drop();
}

}  // namespace
}  // namespace torrent
