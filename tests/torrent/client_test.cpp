#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <set>
#include <thread>

#include "torrent/client.h"
#include "torrent/storage/memory.h"
#include "torrent_fixture.h"
#include "torrent/utp/socket.h"

namespace torrent {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<ClientConfig> loopbackConfig() {
  auto cfg = NewDefaultClientConfig();
  cfg->ListenPort = 0;
  cfg->SetListenAddr("127.0.0.1:0");
  cfg->NoDefaultPortForwarding = true;
  cfg->DataDir = "/nonexistent-never-written";
  return cfg;
}

std::size_t countEntries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
  }
  return n;
}

class FixedAddrListener final : public net::Listener {
 public:
  explicit FixedAddrListener(int port) : addr_(std::make_shared<net::IPAddr>("tcp", *net::ParseIP("0.0.0.0"), port)) {}
  net::Result<net::ConnPtr> Accept() override { return std::unexpected(net::ErrClosed()); }
  net::AddrPtr Addr() const override { return addr_; }
  net::Error Close() override { return nullptr; }

 private:
  net::AddrPtr addr_;
};

TEST(Client, LocalPortIsTheFirstNonZeroListenerPort) {
  auto cfg = loopbackConfig();
  cfg->AcceptPeerConnections = false;
  Client cl(cfg);
  EXPECT_EQ(cl.LocalPort(), 0);
  cl.AddListener(std::make_shared<FixedAddrListener>(0));
  cl.AddListener(std::make_shared<FixedAddrListener>(6881));
  EXPECT_EQ(cl.LocalPort(), 6881);
}

TEST(Client, AnnounceKeyIsSignedBigEndian) {
  types::PeerID id{};
  id[16] = 0xff, id[17] = 0xff, id[18] = 0xff, id[19] = 0xfe;
  EXPECT_EQ(announceKey(id), -2);
  EXPECT_EQ(ostrim::Sprintf("%x", announceKey(id)), "-2");
}

TEST(Client, HumanBytes) {
  EXPECT_EQ(humanBytes(9), "9 B");
  EXPECT_EQ(humanBytes(10), "10 B");
  EXPECT_EQ(humanBytes(1500), "1.5 kB");
  EXPECT_EQ(humanBytes(123456789), "124 MB");  // 123.5 printed with no decimals
  EXPECT_EQ(humanBytes(122000000), "122 MB");
}

TEST(Client, StatusTextListsTorrentsByInfoHash) {
  auto cfg = loopbackConfig();
  cfg->AcceptPeerConnections = false;
  Client cl(cfg);
  std::string pid = "-OT0001-\x01\x7f\"abcdefghi";
  std::copy(pid.begin(), pid.end(), cl.peerID.begin());
  cl.AddListener(std::make_shared<FixedAddrListener>(4242));
  // Three of four 500-byte pieces are stored complete.
  const auto fixture = testing::makeTorrent(testing::patternBytes(2000), 500, {}, "second");
  auto pc = storage::NewMapPieceCompletion();
  for (int i = 0; i < 3; ++i) pc->Set(storage::PieceKey{fixture.infoHash, i}, true);
  const auto [ta, newA] = cl.AddTorrentOpt(AddTorrentOpts{fixture.infoHash, storage::NewMemory(pc), 0, fixture.infoBytes});
  ASSERT_TRUE(ta->haveInfo());
  infohash::T b{};
  cl.AddTorrentInfoHash(b);
  cl.badPeerIPs.emplace(std::set<std::string>{"1.2.3.4"});
  const std::string text = cl.StatusText();
  const std::string head =
      "Listen port: 4242\n"
      "Peer ID: \"-OT0001-\\x01\\x7f\\\"abcdefghi\"\n"
      "Extension bits: 0000000000100005 (ltep, fast, dht)\n"
      "Announce key: 66676869\n"
      "Banned IPs: 1\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const auto missing = text.find(
      "# Torrents: 2\n\n"
      "infohash:0000000000000000000000000000000000000000\n<missing metainfo>\n"
      "Infohash: 0000000000000000000000000000000000000000\n");
  ASSERT_NE(missing, std::string::npos);
  const auto second = text.find("second\n75.000000% of 2000 bytes (2.0 kB)\nInfohash: " + fixture.infoHash.HexString());
  EXPECT_GT(second, missing);
  EXPECT_NE(second, std::string::npos);
  EXPECT_TRUE(text.ends_with("peer conns:\n\n"));
  EXPECT_NE(text.find("  NumPeersProbablyOnlyConnectedDueToHolepunch: 0\n"), std::string::npos);
}

TEST(Client, StringNamesTypeAndAddress) {
  auto cfg = loopbackConfig();
  Client cl(cfg);
  EXPECT_EQ(cl.String(), ostrim::Sprintf("<*torrent.Client %p>", static_cast<const void*>(&cl)));
}

TEST(Client, CloseWithoutTorrentsRunsCloseActionsLastFirstAndSignals) {
  auto cfg = loopbackConfig();
  Client cl(cfg);
  std::vector<int> order;
  cl.onClose.push_back([&] { order.push_back(1); });
  cl.onClose.push_back([&] { order.push_back(2); });
  bool woke = false;
  std::thread waiter([&] {
    std::unique_lock lock(cl._mu);
    cl.event.wait(lock, [&] { return cl.closed.isSet(); });
    woke = true;
  });
  std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(cl.Close().empty());
  waiter.join();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_TRUE(cl.Closed().isSet());
  EXPECT_TRUE(woke);
  EXPECT_TRUE(cl.Close().empty());  // once in effect
  EXPECT_EQ(order.size(), 2u);
}

TEST(Client, SetListenAddr) {
  ClientConfig cfg;
  EXPECT_FALSE(cfg.SetListenAddr("[::1]:0x1a"));
  EXPECT_EQ(cfg.ListenPort, 26);
  EXPECT_EQ(cfg.ListenHost("tcp4"), "::1");
  EXPECT_FALSE(cfg.SetListenAddr(":010"));
  EXPECT_EQ(cfg.ListenPort, 8);
  EXPECT_TRUE(cfg.SetListenAddr("nohost"));
  EXPECT_TRUE(cfg.SetListenAddr("h:12ab"));
  EXPECT_EQ(cfg.ListenPort, 8);
}

TEST(Client, ListensOnTcpAndUtpAndAcceptsOverBoth) {
  auto made = Client::New(loopbackConfig());
  ASSERT_TRUE(made) << made.error().message();
  auto cl = *made;
  const int port = cl->LocalPort();
  ASSERT_NE(port, 0);
  std::set<std::string> networks;
  for (const auto& a : cl->ListenAddrs()) {
    networks.insert(a->Network());
    EXPECT_EQ(a->String(), "127.0.0.1:" + std::to_string(port));
  }
  EXPECT_EQ(networks, (std::set<std::string>{"tcp", "udp"}));
  EXPECT_NE(cl->StatusText().find("Listen port: " + std::to_string(port) + "\n"), std::string::npos);

  // Both ways in answer; with no torrent the client resets the connection.
  const auto ctx = ostrim::Context::Background();
  auto tcp = net::DialTCP(ctx, *net::ParseIP("127.0.0.1"), static_cast<std::uint16_t>(port));
  ASSERT_TRUE(tcp) << tcp.error().message();
  auto peer = utp::Socket::Listen("udp4", "127.0.0.1", 0);
  ASSERT_TRUE(peer);
  auto [dialCtx, cancel] = ostrim::Context::WithTimeout(ctx, 5s);
  auto u = (*peer)->Dial(dialCtx, *net::ParseIP("127.0.0.1"), static_cast<std::uint16_t>(port));
  ASSERT_TRUE(u) << u.error().message();
  std::uint8_t b;
  (*tcp)->SetReadDeadline(net::Clock::now() + 5s);
  EXPECT_EQ((*tcp)->Read({&b, 1}).n, 0u);
  (*u)->SetReadDeadline(net::Clock::now() + 5s);
  EXPECT_EQ((*u)->Read({&b, 1}).n, 0u);
  cancel();
  (*tcp)->Close();
  (*u)->Close();
  (*peer)->Close();
  EXPECT_TRUE(cl->Close().empty());
}

TEST(Client, OpeningAndClosingFiftyClientsLeavesNoDescriptorOrThread) {
  // Warm-up: process-wide start-up (counters, loggers) happens once and stays.
  { auto cl = Client::New(loopbackConfig()); ASSERT_TRUE(cl); (*cl)->Close(); }
  const std::size_t fds = countEntries("/proc/self/fd");
  const std::size_t threads = countEntries("/proc/self/task");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    auto cl = Client::New(loopbackConfig());
    ASSERT_TRUE(cl) << cl.error().message();
    EXPECT_NE((*cl)->LocalPort(), 0);
    EXPECT_TRUE((*cl)->Close().empty());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(countEntries("/proc/self/fd"), fds);
  EXPECT_EQ(countEntries("/proc/self/task"), threads);
}

}  // namespace
}  // namespace torrent
