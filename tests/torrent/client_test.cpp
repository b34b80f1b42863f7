/*
 * Tests the client from the outside in: address and text helpers, status output, shutdown,
 * listening and dialing on loopback, and the screening of accepted connections. Tests of pure
 * bookkeeping construct a Client directly and hand it fake listeners, while those that need real
 * sockets go through Client::New, which reports failure as a result. State that the client guards
 * with _mu is touched under its lock wherever a started client or a second thread could be using
 * it. The limiter tests pass in their own time points, so they need no sleeping. The last test
 * compares snapshots of /proc, which ties it to Linux.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "torrent/client.h"
#include "torrent/storage/memory.h"
#include "torrent_fixture.h"
#include "torrent/utp/socket.h"

namespace torrent {
namespace {

using namespace std::chrono_literals;

// Port 0 lets the system choose a free port, so tests can run side by side. The starting nodes
// getter gives an empty list rather than an error, so the DHT runs without contacting anyone
// outside. Each call returns a fresh config, which the caller may change before building a client
// from it.
std::shared_ptr<ClientConfig> loopbackConfig() {
  auto cfg = NewDefaultClientConfig();
  cfg->ListenPort = 0;
  cfg->SetListenAddr("127.0.0.1:0");
  cfg->NoDefaultPortForwarding = true;
  cfg->DataDir = "/nonexistent-never-written";
  // The DHT stays on, with nowhere to start from.
  cfg->DhtStartingNodes = [](const std::string&) -> StartingNodesGetter {
    return [] { return Result<std::vector<KrpcNodeAddr>>(std::vector<KrpcNodeAddr>{}); };
  };
  return cfg;
}

// Names in dir, leaving out those that start with a dot. A directory that can't be opened gives an
// empty set, the same as an empty one. For /proc/self/fd the result includes the descriptor
// opendir itself holds during the scan.
std::set<std::string> entries(const char* dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir)) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') names.insert(e->d_name);
    }
    ::closedir(d);
  }
  return names;
}

// The entries of dir not in before, once none is left or 10 s have passed. A thread that has been
// joined can still be listed in /proc/self/task for a moment: the kernel wakes the joiner before
// it has finished tearing the task down.
std::set<std::string> entriesAddedSince(const char* dir, const std::set<std::string>& before) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    // Built anew on each pass, so a task that has since gone drops out instead of being remembered
    // from an earlier scan.
    std::set<std::string> added;
    for (const std::string& name : entries(dir)) {
      if (!before.contains(name)) added.insert(name);
    }
    // After the deadline the leftovers are returned rather than hidden, so the caller's comparison
    // fails and prints their names.
    if (added.empty() || std::chrono::steady_clock::now() > deadline) return added;
    std::this_thread::sleep_for(1ms);
  }
}

// A listener without a socket: it reports the address it was given, and Accept fails at once with
// the closed error. That lets tests give a client chosen ports such as 6881 without binding them.
// ParseIP's result is dereferenced unchecked, so ip must be a valid literal.
class FixedAddrListener final : public net::Listener {
 public:
  explicit FixedAddrListener(int port, const char* ip = "0.0.0.0")
      : addr_(std::make_shared<net::IPAddr>("tcp", *net::ParseIP(ip), port)) {}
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
  // A client built by its constructor has no listeners yet, so there is no port to report.
  EXPECT_EQ(cl.LocalPort(), 0);
  cl.AddListener(std::make_shared<FixedAddrListener>(0));
  cl.AddListener(std::make_shared<FixedAddrListener>(6881));
  EXPECT_EQ(cl.LocalPort(), 6881);
}

TEST(Client, PublicIpPrefersConfigurationThenTheFirstListenerOfTheFamily) {
  auto cfg = loopbackConfig();
  cfg->AcceptPeerConnections = false;
  cfg->PublicIp4 = *net::ParseIP("203.0.113.5");
  Client cl(cfg);
  cl.AddListener(std::make_shared<FixedAddrListener>(6881, "0.0.0.0"));
  cl.AddListener(std::make_shared<FixedAddrListener>(6881, "::"));
  // No IPv6 address is configured, so the answer comes from the listener on ::, passing over the
  // IPv4 listener added before it.
  EXPECT_EQ(net::ipString(*cl.publicIp(*net::ParseIP("2001:db8::9"))), "::");
  EXPECT_EQ(net::ipString(*cl.publicIp(*net::ParseIP("198.51.100.1"))), "203.0.113.5");
  EXPECT_EQ(cl.publicAddr(*net::ParseIP("198.51.100.1")).String(), "203.0.113.5:6881");
  EXPECT_EQ(cl.PublicIPs().size(), 1u);
  const auto addrs = cl.ListenAddrs();
  ASSERT_EQ(addrs.size(), 2u);
  EXPECT_EQ(addrs[1]->String(), "[::]:6881");
  // With neither a configured address nor a listener of the family, the result is empty, so
  // callers must check it before dereferencing.
  Client bare(loopbackConfig());
  EXPECT_FALSE(bare.publicIp(*net::ParseIP("2001:db8::9")));
}

TEST(Client, AnnounceKeyIsSignedBigEndian) {
  types::PeerID id{};
  // The key is read from the last four bytes of the ID: ff ff ff fe is 0xfffffffe, or -2 as a
  // signed 32-bit number. Read in little-endian order it would be -16777217.
  id[16] = 0xff, id[17] = 0xff, id[18] = 0xff, id[19] = 0xfe;
  EXPECT_EQ(announceKey(id), -2);
  // Hex formatting of a negative key gives a sign and the magnitude, not the two's complement
  // digits fffffffe.
  EXPECT_EQ(ostrim::Sprintf("%x", announceKey(id)), "-2");
}

TEST(Client, HumanBytes) {
  EXPECT_EQ(humanBytes(9), "9 B");
  EXPECT_EQ(humanBytes(10), "10 B");
  EXPECT_EQ(humanBytes(1500), "1.5 kB");
  // Rounding happens in two steps: 123.456789 becomes 123.5, then 124. Rounding once would give
  // 123, so merging the steps changes the output.
  EXPECT_EQ(humanBytes(123456789), "124 MB");  // 123.5 printed with no decimals
  EXPECT_EQ(humanBytes(122000000), "122 MB");
}

TEST(Client, StatusTextListsTorrentsByInfoHash) {
  auto cfg = loopbackConfig();
  cfg->AcceptPeerConnections = false;
  Client cl(cfg);
  // Exactly 20 bytes: 8 of prefix, 3 that need escaping in the output, and 9 letters. The last
  // four, fghi, are 66 67 68 69 in hex, which is the announce key expected below. The escaped
  // quote also ends the \x7f escape, which would otherwise take in the hex digits that follow.
  std::string pid = "-OT0001-\x01\x7f\"abcdefghi";
  std::copy(pid.begin(), pid.end(), cl.peerID.begin());
  cl.AddListener(std::make_shared<FixedAddrListener>(4242));
  // Three of four 500-byte pieces are stored complete.
  const auto fixture = testing::makeTorrent(testing::patternBytes(2000), 500, {}, "second");
  auto pc = storage::NewMapPieceCompletion();
  // Three pieces of 500 bytes make 1500 of 2000, hence the 75.000000% expected below.
  for (int i = 0; i < 3; ++i) pc->Set(storage::PieceKey{fixture.infoHash, i}, true);
  const auto [ta, newA] = cl.AddTorrentOpt(AddTorrentOpts{fixture.infoHash, storage::NewMemory(pc), 0, fixture.infoBytes});
  // The info bytes were passed in with the options, so the torrent has its info at once, without
  // any peer.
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
  // The torrent added last is printed first, so the listing does not follow the order of adding.
  EXPECT_GT(second, missing);
  // Needed beside the comparison above: npos is the largest value, so a missing entry would pass
  // as being greater.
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
    // The wait gives up the lock while sleeping, which lets Close take it. The predicate also
    // covers a Close that finishes before this thread gets here: it then returns without needing a
    // signal.
    cl.event.wait(lock, [&] { return cl.closed.isSet(); });
    woke = true;
  });
  std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(cl.Close().empty());
  // The join comes before woke is read, as woke is a plain bool written by the other thread.
  waiter.join();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_TRUE(cl.Closed().isSet());
  EXPECT_TRUE(woke);
  EXPECT_TRUE(cl.Close().empty());  // once in effect
  EXPECT_EQ(order.size(), 2u);
}

TEST(Client, SetListenAddr) {
  ClientConfig cfg;
  // The call returns an error, so false means success. The port follows Go-style base prefixes:
  // 0x1a is 26, and 010 below is octal 8.
  EXPECT_FALSE(cfg.SetListenAddr("[::1]:0x1a"));
  EXPECT_EQ(cfg.ListenPort, 26);
  // The brackets around an IPv6 host are stripped.
  EXPECT_EQ(cfg.ListenHost("tcp4"), "::1");
  EXPECT_FALSE(cfg.SetListenAddr(":010"));
  EXPECT_EQ(cfg.ListenPort, 8);
  EXPECT_TRUE(cfg.SetListenAddr("nohost"));
  EXPECT_TRUE(cfg.SetListenAddr("h:12ab"));
  // The two failed calls left the earlier port in place.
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
    // TCP and uTP share one port number, although the config asked for port 0.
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
  std::uint8_t b = 0;
  (*tcp)->SetReadDeadline(net::Clock::now() + 5s);
  const auto tcpEnd = (*tcp)->Read({&b, 1});
  EXPECT_EQ(tcpEnd.n, 0u);
  EXPECT_EQ(tcpEnd.err, io::ErrEOF()) << tcpEnd.err.message();
  // An accepted uTP connection is only established once the initiator sends (as a handshake
  // does); closed before that, it is dropped silently and the next packet is answered by a reset.
  (*u)->SetDeadline(net::Clock::now() + 5s);
  // The byte's value is irrelevant; sending it is what makes the accepted side answer.
  ASSERT_FALSE((*u)->Write(std::span<const std::uint8_t>(&b, 1)).err);
  const auto utpEnd = (*u)->Read({&b, 1});
  EXPECT_EQ(utpEnd.n, 0u);
  EXPECT_TRUE(utpEnd.err == io::ErrEOF() || utpEnd.err.message() == "connection reset by peer")
      << utpEnd.err.message();
  cancel();
  (*tcp)->Close();
  (*u)->Close();
  (*peer)->Close();
  EXPECT_TRUE(cl->Close().empty());
}

TEST(Client, EveryAddressFamilyListensOnOnePort) {
  auto cfg = loopbackConfig();
  cfg->ListenHost = [](std::string_view) { return std::string(); };
  auto cl = Client::New(cfg);
  ASSERT_TRUE(cl) << cl.error().message();
  const auto addrs = (*cl)->ListenAddrs();
  // TCP and uTP each listen once per address family: four listeners with IPv6, two without.
  ASSERT_EQ(addrs.size(), net::ipv6Supported() ? 4u : 2u);
  for (const auto& a : addrs) EXPECT_EQ(addrPortOrZero(*a), (*cl)->LocalPort()) << a->String();
  (*cl)->Close();
}

TEST(Client, DialersReachAnotherClientOverTcpAndUtp) {
  auto a = *Client::New(loopbackConfig());
  auto b = *Client::New(loopbackConfig());
  const std::string target = "127.0.0.1:" + std::to_string(b->LocalPort());
  std::set<std::string> reached;
  for (const auto& d : a->dialers) {
    auto [ctx, cancel] = ostrim::Context::WithTimeout(ostrim::Context::Background(), 5s);
    auto conn = d->Dial(ctx, target);
    cancel();
    ASSERT_TRUE(conn) << d->DialerNetwork() << ": " << conn.error().message();
    // Checks that the dialer reports the address it was asked for; the set then shows that both
    // transports were tried.
    EXPECT_EQ((*conn)->RemoteAddr()->String(), target);
    reached.insert(d->DialerNetwork());
    (*conn)->Close();
  }
  EXPECT_EQ(reached, (std::set<std::string>{"tcp", "udp"}));
  auto [ctx, cancel] = ostrim::Context::WithTimeout(ostrim::Context::Background(), 5s);
  // An address that can't be parsed comes back as an error, not as a connection.
  EXPECT_FALSE(a->dialers.front()->Dial(ctx, "not-an-address"));
  cancel();
  a->Close();
  b->Close();
}

// A connection that has only a remote address, which is what the accept check is tested on. Reads
// end at once, writes claim to have taken everything, and LocalAddr is null.
class FakeConn final : public net::Conn {
 public:
  explicit FakeConn(net::AddrPtr remote) : remote_(std::move(remote)) {}
  io::IoResult Read(std::span<std::uint8_t>) override { return {0, io::ErrEOF()}; }
  io::IoResult Write(std::span<const std::uint8_t> b) override { return {b.size(), nullptr}; }
  net::Error Close() override { return nullptr; }
  net::AddrPtr LocalAddr() const override { return nullptr; }
  net::AddrPtr RemoteAddr() const override { return remote_; }
  void SetReadDeadline(net::Clock::time_point) override {}
  void SetWriteDeadline(net::Clock::time_point) override {}

 private:
  net::AddrPtr remote_;
};

// The reason the client would refuse a connection from ip, or an empty string when it would accept
// it. It takes the shared side of the client's lock, so a caller holding the exclusive side would
// deadlock; the tests unlock before calling it.
std::string rejection(Client& cl, const char* ip, int port = 6881) {
  FakeConn conn(std::make_shared<net::IPAddr>("tcp", *net::ParseIP(ip), port));
  SharedClientLock lock(cl._mu);
  const Error err = cl.rejectAccepted(conn);
  return err ? err.message() : "";
}

TEST(Client, RejectAccepted) {
  auto cfg = loopbackConfig();
  EXPECT_EQ(rejection(*std::make_unique<Client>(cfg), "192.0.2.7"), "don't want conns right now");
  cfg->AlwaysWantConns = true;
  cfg->DisableIPv4 = true;
  {
    Client cl(cfg);
    EXPECT_EQ(rejection(cl, "192.0.2.7"), "ipv4 disabled");
    // DisableIPv4 does not catch an IPv4 address written in IPv6-mapped form, whereas
    // DisableIPv4Peers below does.
    EXPECT_EQ(rejection(cl, "::ffff:192.0.2.7"), "");
  }
  cfg->DisableIPv4 = false;
  cfg->DisableIPv4Peers = true;
  EXPECT_EQ(rejection(*std::make_unique<Client>(cfg), "::ffff:192.0.2.7"), "ipv4 peers disabled");
  cfg->DisableIPv4Peers = false;
  Client cl(cfg);
  cl.lock();
  cl.onBadAccept(ipPortAddr(*net::ParseIP("192.0.2.7"), 1));
  cl.unlock();
  EXPECT_EQ(rejection(cl, "192.0.2.7"), "");  // one failure is forgiven
  cl.lock();
  // Starts at 1 because one failure is already on record, so this address reaches barAfter
  // exactly.
  for (int i = 1; i < AcceptLimiter::barAfter; ++i) cl.onBadAccept(ipPortAddr(*net::ParseIP("192.0.2.7"), 1));
  for (int i = 0; i < AcceptLimiter::barAfter; ++i) cl.onBadAccept(ipPortAddr(*net::ParseIP("2001:db8::1"), 1));
  cl.unlock();
  EXPECT_EQ(rejection(cl, "192.0.2.7"), "source IP accepted rate limited");
  // The mapped form shares its count with the plain IPv4 address, so it can't be used to start
  // afresh.
  EXPECT_EQ(rejection(cl, "::ffff:192.0.2.7"), "source IP accepted rate limited");
  EXPECT_EQ(rejection(cl, "192.0.2.200"), "");  // a neighbour is not penalised
  EXPECT_EQ(rejection(cl, "2001:db8::1"), "source IP accepted rate limited");
  EXPECT_EQ(rejection(cl, "2001:db8::2"), "");
  EXPECT_EQ(rejection(cl, "192.0.3.1", 0), "bad source addr");
}

TEST(AcceptLimiter, BarsOnlyRepeatedFailuresAndForgets) {
  using C = AcceptLimiter::Clock;
  // A fixed origin: every time the limiter sees is an offset from it, so the results don't depend
  // on how fast the test runs.
  const C::time_point t0{};
  const auto leak = AcceptLimiter::leakEvery;
  struct Case {
    const char* name;
    std::vector<C::duration> failures;  // since t0
    C::duration probe;                  // since t0
    bool barred;
  };
  const auto burst = [](int n, C::duration at = {}) { return std::vector<C::duration>(static_cast<std::size_t>(n), at); };
  std::vector<C::duration> everyLeak, everyHalfLeak;
  for (int i = 0; i < 10; ++i) {
    // Ten failures, at 0, 1, up to 9 leak intervals; the other list packs the same ten into 4.5
    // intervals. Each is probed at the moment of its last failure.
    everyLeak.push_back(i * leak);
    everyHalfLeak.push_back(i * leak / 2);
  }
  // The two bar cases pin the boundary: still barred one millisecond before barFor has passed,
  // free at exactly barFor.
  const Case cases[] = {
      {"one failure", burst(1), {}, false},
      {"one short of the bar", burst(AcceptLimiter::barAfter - 1), {}, false},
      {"a burst", burst(AcceptLimiter::barAfter), {}, true},
      {"the bar lasts", burst(AcceptLimiter::barAfter), AcceptLimiter::barFor - std::chrono::milliseconds(1), true},
      {"and lapses", burst(AcceptLimiter::barAfter), AcceptLimiter::barFor, false},
      {"failures that leak away as fast as they come", everyLeak, 9 * leak, false},
      {"failures twice as fast as they leak", everyHalfLeak, 9 * leak / 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AcceptLimiter l;
    for (const auto d : c.failures) l.onBad("192.0.2.7", t0 + d);
    EXPECT_EQ(l.barred("192.0.2.7", t0 + c.probe), c.barred);
    // An address with no failures of its own stays free, even next to a barred one.
    EXPECT_FALSE(l.barred("192.0.2.8", t0 + c.probe));
  }
}

TEST(AcceptLimiter, TracksABoundedNumberOfAddresses) {
  const AcceptLimiter::Clock::time_point t0{};
  AcceptLimiter l;
  // All failures carry the same time, so none has leaked when the table fills up, and the last 100
  // addresses must not enlarge it.
  for (std::size_t i = 0; i < AcceptLimiter::maxEntries + 100; ++i) l.onBad("a" + std::to_string(i), t0);
  EXPECT_EQ(l.size(), AcceptLimiter::maxEntries);
  // Once the old counts have leaked away they make room.
  const auto later = t0 + AcceptLimiter::leakEvery;
  for (int i = 0; i < AcceptLimiter::barAfter; ++i) l.onBad("new", later);
  EXPECT_TRUE(l.barred("new", later));
  // Only the new address is left: the old entries were removed, not merely set to zero.
  EXPECT_EQ(l.size(), 1u);
}

TEST(Client, AcceptLimiterIsClearedPeriodically) {
  auto cfg = loopbackConfig();
  cfg->AcceptLimiterResetInterval = 20ms;
  auto cl = *Client::New(cfg);
  cl->lock();
  cl->onBadAccept(ipPortAddr(*net::ParseIP("192.0.2.7"), 1));
  cl->unlock();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool cleared = false;
  while (!cleared && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    // Taken after the sleep and released at the end of each pass, so the client can get its lock
    // between polls.
    SharedClientLock lock(cl->_mu);
    cleared = cl->acceptLimiter.empty();
  }
  EXPECT_TRUE(cleared);
  cl->Close();
}

TEST(Client, OpeningAndClosingFiftyClientsLeavesNoDescriptorOrThread) {
  // Warm-up: process-wide start-up (counters, loggers) happens once and stays.
  { auto cl = Client::New(loopbackConfig()); ASSERT_TRUE(cl); (*cl)->Close(); }
  // The scan's own descriptor is in this snapshot under the lowest free number. If a client leaked
  // one, it would take that number and push the later scan's descriptor to a higher one, which
  // then shows up as added.
  const std::set<std::string> fds = entries("/proc/self/fd");
  const std::set<std::string> threads = entries("/proc/self/task");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    auto cl = Client::New(loopbackConfig());
    ASSERT_TRUE(cl) << cl.error().message();
    EXPECT_NE((*cl)->LocalPort(), 0);
    EXPECT_TRUE((*cl)->Close().empty());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(entriesAddedSince("/proc/self/fd", fds), std::set<std::string>{});
  EXPECT_EQ(entriesAddedSince("/proc/self/task", threads), std::set<std::string>{});
}

}  // namespace
}  // namespace torrent
