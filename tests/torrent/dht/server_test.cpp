// DHT nodes on loopback: several of ours finding one another, and one of ours against a hostile
// node speaking raw KRPC.

#include "torrent/dht/server.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "torrent/dht/id.h"

namespace torrent::dht {
namespace {

using namespace std::chrono_literals;

const net::IP loopback = *net::ParseIP("127.0.0.1");

NodeAddr addrOf(const Server& s) {
  const auto ipPort = s.Addr()->ipPort();
  return NodeAddr{loopback, ipPort->second};
}

std::shared_ptr<Server> newServer(const std::function<void(ServerConfig&)>& tweak = {}) {
  ServerConfig cfg;
  cfg.Conn = *UdpSocket::Listen("udp4", "127.0.0.1", 0);
  cfg.TickInterval = 50ms;
  // Every node of these tests shares 127.0.0.1, and with it one rate-limit bucket.
  cfg.PacketsPerSecondPerAddr = 1e6;
  cfg.PacketBurstPerAddr = 1e6;
  if (tweak) tweak(cfg);
  return *Server::New(std::move(cfg));
}

// Polls cond until it holds or a generous deadline passes.
bool eventually(const std::function<bool()>& cond, std::chrono::seconds limit = 20s) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

std::vector<NodeAddr> drain(Announce& a) {
  std::vector<NodeAddr> all;
  for (auto b = a.Peers(); !b.empty(); b = a.Peers()) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// A node of the test's own: sends what it likes and reads what comes back.
struct RawNode {
  explicit RawNode(std::string_view host = "127.0.0.1") : sock(*UdpSocket::Listen("udp4", host, 0)) {}
  std::shared_ptr<UdpSocket> sock;
  Id id = RandomId();
  ~RawNode() { sock->Close(); }
  void sendRaw(std::string_view b, const NodeAddr& to) {
    ASSERT_FALSE(sock->WriteTo({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}, to));
  }
  void query(const std::string& t, const std::string& method, MsgArgs a, const NodeAddr& to) {
    Msg m;
    m.T = t;
    m.Y = "q";
    m.Q = method;
    a.ID = id;
    m.A = std::move(a);
    const auto b = EncodeMsg(m);
    ASSERT_FALSE(sock->WriteTo(b, to));
  }
  // The next answer, or with queries the next message; the server's own queries (it bootstraps
  // from whoever it knows) are otherwise passed over.
  std::optional<Msg> recv(std::chrono::milliseconds wait = 10s, bool queries = false) {
    const auto deadline = Clock::now() + wait;
    std::vector<std::uint8_t> buf;
    NodeAddr from;
    while (sock->ReadFrom(buf, from, deadline) == UdpSocket::ReadStatus::Got) {
      auto m = DecodeMsg(buf);
      if (m && (queries || m->Y != "q")) return *m;
    }
    return std::nullopt;
  }
};

TEST(DhtServer, NodesBootstrapFromOneAnotherAndFindAnAnnouncedPeer) {
  std::vector<std::shared_ptr<Server>> nodes;
  nodes.push_back(newServer());
  const NodeAddr first = addrOf(*nodes[0]);
  for (int i = 1; i < 8; ++i) {
    nodes.push_back(newServer([&](ServerConfig& c) {
      c.StartingNodes = [first] { return Result<std::vector<NodeAddr>>(std::vector{first}); };
    }));
  }
  ASSERT_TRUE(eventually([&] {
    for (const auto& n : nodes) {
      if (n->Stats().GoodNodes < 4) return false;
    }
    return true;
  }));
  const Id ih = RandomId();
  auto announce = nodes[3]->AnnounceTraversal(ih, 4242, false);
  ASSERT_TRUE(announce) << announce.error().message();
  drain(**announce);
  auto implied = nodes[4]->AnnounceTraversal(ih, 1, true);
  ASSERT_TRUE(implied);
  drain(**implied);

  auto search = nodes[7]->GetPeers(ih);
  ASSERT_TRUE(search);
  std::set<std::string> found;
  for (const auto& p : drain(**search)) found.insert(p.String());
  EXPECT_TRUE(found.contains("127.0.0.1:4242"));
  EXPECT_TRUE(found.contains(addrOf(*nodes[4]).String())) << "an implied port is the announcer's own";
  for (auto& n : nodes) n->Close();
}

TEST(DhtServer, AnnounceWithoutAnyNodeFails) {
  auto s = newServer();
  auto a = s->AnnounceTraversal(RandomId(), 1, true);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), "no initial nodes");
}

TEST(DhtServer, HostileInputIsDroppedAndTheNodeStillAnswers) {
  auto s = newServer();
  const NodeAddr to = addrOf(*s);
  RawNode raw;
  const std::string id = "2:id20:" + std::string(20, 'h');
  const std::string nodes(26 * 2000, 'n');
  const std::string manyNodes =
      "d1:rd" + id + "5:nodes" + std::to_string(nodes.size()) + ":" + nodes + "e1:t2:zz1:y1:re";
  const std::string hostile[] = {
      "",
      "garbage",
      "d1:t2:aa1:y1:q",
      "li1ei2ei3ee",
      "d1:ad2:idi5ee1:q4:ping1:t2:aa1:y1:qe",
      "d1:ad" + id + "6:target3:abce1:q9:find_node1:t2:aa1:y1:qe",
      "d1:t2:aa1:y1:r1:rd2:id99999999:abce",
      std::string(60000, 'l'),
      // Answers to queries never sent, one of them naming thousands of nodes.
      "d1:rd" + id + "e1:t2:zz1:y1:re",
      manyNodes,
  };
  for (const auto& h : hostile) raw.sendRaw(h, to);
  raw.query("pi", "ping", MsgArgs{}, to);
  const auto reply = raw.recv();
  ASSERT_TRUE(reply && reply->R);
  EXPECT_EQ(reply->T, "pi");
  EXPECT_EQ(reply->R->ID, s->ID());
  EXPECT_EQ(reply->IP, (NodeAddr{loopback, raw.sock->Addr()->ipPort()->second}));
  const auto st = s->Stats();
  EXPECT_EQ(st.PacketsDropped, std::size(hostile));
  // Only the node that queried properly is taken in.
  EXPECT_EQ(st.Nodes, 1u);
  // Queries that lack what their method needs are refused with an error.
  raw.query("fn", "find_node", MsgArgs{}, to);
  auto err = raw.recv();
  ASSERT_TRUE(err && err->E);
  EXPECT_EQ(err->E->Code, ErrorCodeProtocol);
  raw.query("uk", "vote", MsgArgs{}, to);
  err = raw.recv();
  ASSERT_TRUE(err && err->E);
  EXPECT_EQ(err->E->Code, ErrorCodeMethodUnknown);
}

TEST(DhtServer, AnswersFromAnotherAddressAreDropped) {
  auto s = newServer();
  const NodeAddr to = addrOf(*s);
  RawNode asked, spoofer("127.0.0.2");
  // Having heard from it, the server bootstraps through the asked node.
  asked.query("hi", "ping", MsgArgs{}, to);
  ASSERT_TRUE(asked.recv());
  std::optional<Msg> q;
  while (!q || q->Y != "q") {
    q = asked.recv(10s, true);
    ASSERT_TRUE(q);
  }
  const auto before = s->Stats().PacketsDropped;
  Msg m;
  m.T = q->T;
  m.Y = "r";
  m.R = Return{};
  m.R->ID = spoofer.id;
  m.R->Nodes = {NodeInfo{RandomId(), {loopback, 1}}};
  ASSERT_FALSE(spoofer.sock->WriteTo(EncodeMsg(m), to));
  // Answered in order: the spoofed answer has been dealt with once this one is.
  spoofer.query("p2", "ping", MsgArgs{}, to);
  ASSERT_TRUE(spoofer.recv());
  EXPECT_EQ(s->Stats().PacketsDropped, before + 1);
  EXPECT_EQ(s->Stats().GoodNodes, 0u) << "a spoofed answer vouches for nobody";
}

TEST(DhtServer, IdleBucketsAreRefreshed) {
  auto s = newServer([](ServerConfig& c) { c.BucketRefresh = 300ms; });
  const NodeAddr to = addrOf(*s);
  RawNode known;
  // Known and good: it answers the server's ping.
  ASSERT_FALSE(s->AddNode(NodeAddr{loopback, known.sock->Addr()->ipPort()->second}));
  const int bucket = std::min(CommonPrefixLen(s->ID(), known.id), 159);
  const auto deadline = Clock::now() + 20s;
  for (;;) {
    ASSERT_LT(Clock::now(), deadline) << "the bucket was never refreshed";
    auto q = known.recv(100ms, true);
    if (!q || q->Y != "q") continue;
    Msg m;
    m.T = q->T;
    m.Y = "r";
    m.R = Return{};
    m.R->ID = known.id;
    ASSERT_FALSE(known.sock->WriteTo(EncodeMsg(m), to));
    // Bootstrapping searches for our own id; a refresh for some id in the idle bucket.
    if (q->Q == "find_node" && q->A->Target && *q->A->Target != s->ID() &&
        CommonPrefixLen(s->ID(), *q->A->Target) == bucket) {
      break;
    }
  }
}

TEST(DhtServer, FloodFromOneAddressIsRateLimited) {
  auto s = newServer([](ServerConfig& c) {
    c.PacketsPerSecondPerAddr = 1;
    c.PacketBurstPerAddr = 10;
  });
  const NodeAddr to = addrOf(*s);
  RawNode flooder, other("127.0.0.2");
  for (int i = 0; i < 300; ++i) flooder.query("f" + std::to_string(i), "ping", MsgArgs{}, to);
  // The server reads its socket in order: once the other node is answered, the flood has been
  // dealt with.
  other.query("ok", "ping", MsgArgs{}, to);
  const auto reply = other.recv();
  ASSERT_TRUE(reply && reply->R) << "another address is still served";
  int answered = 0;
  while (flooder.recv(0ms)) ++answered;
  EXPECT_GE(answered, 10);
  EXPECT_LE(answered, 12);
  EXPECT_GE(s->Stats().PacketsDropped, 288u);
}

TEST(DhtServer, AnnouncesNeedATokenAndTheirStoreIsCapped) {
  std::mutex mu;
  std::vector<std::pair<Id, int>> announced;
  auto s = newServer([&](ServerConfig& c) {
    c.MaxInfoHashes = 8;
    c.MaxPeersPerInfoHash = 5;
    c.OnAnnouncePeer = [&](const Id& ih, const net::IP&, int port, bool given) {
      std::lock_guard lock(mu);
      EXPECT_TRUE(given);
      announced.emplace_back(ih, port);
    };
  });
  const NodeAddr to = addrOf(*s);
  RawNode raw;
  const Id ih = RandomId();
  MsgArgs gp;
  gp.InfoHash = ih;
  raw.query("gp", "get_peers", gp, to);
  auto r = raw.recv();
  ASSERT_TRUE(r && r->R && r->R->Token);
  const std::string token = *r->R->Token;

  MsgArgs ap;
  ap.InfoHash = ih;
  ap.Port = 7000;
  ap.Token = "forged";
  raw.query("a0", "announce_peer", ap, to);
  r = raw.recv();
  ASSERT_TRUE(r && r->E) << "a forged token is refused";
  EXPECT_EQ(s->NumStoredPeers(ih), 0u);

  ap.Token = token;
  for (int i = 0; i < 20; ++i) {
    ap.Port = 7000 + i;
    raw.query("a" + std::to_string(i), "announce_peer", ap, to);
    r = raw.recv();
    ASSERT_TRUE(r && r->R);
  }
  EXPECT_EQ(s->NumStoredPeers(ih), 5u);
  raw.query("g2", "get_peers", gp, to);
  r = raw.recv();
  ASSERT_TRUE(r && r->R);
  EXPECT_EQ(r->R->Values.size(), 5u);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(announced.size(), 20u);
    EXPECT_EQ(announced.back(), std::make_pair(ih, 7019));
  }

  // The token is tied to the address, not the info hash: one token serves a flood of hashes.
  for (int i = 0; i < 50; ++i) {
    ap.InfoHash = RandomId();
    raw.query("h" + std::to_string(i), "announce_peer", ap, to);
    ASSERT_TRUE(raw.recv());
  }
  EXPECT_EQ(s->NumStoredInfoHashes(), 8u);
}

TEST(DhtServer, OneAnswerCannotFloodASearch) {
  RawNode liar;
  const NodeAddr liarAddr{loopback, liar.sock->Addr()->ipPort()->second};
  auto s = newServer([&](ServerConfig& c) {
    c.QueryTimeout = 200ms;
    c.StartingNodes = [liarAddr] { return Result<std::vector<NodeAddr>>(std::vector{liarAddr}); };
  });
  // The first answer names a thousand nodes at addresses where nothing listens; later ones none.
  std::vector<NodeInfo> many;
  for (int i = 0; i < 1000; ++i) {
    many.push_back(NodeInfo{RandomId(), NodeAddr{net::IP(net::IPv4(0x7f010000u + static_cast<std::uint32_t>(i))), 9}});
  }
  std::uint64_t liarQueries = 0;
  const auto deadline = Clock::now() + 20s;
  for (;;) {
    ASSERT_LT(Clock::now(), deadline);
    if (auto q = liar.recv(50ms, true)) {
      Msg m;
      m.T = q->T;
      m.Y = "r";
      m.R = Return{};
      m.R->ID = liar.id;
      if (liarQueries++ == 0) m.R->Nodes = many;
      ASSERT_FALSE(liar.sock->WriteTo(EncodeMsg(m), addrOf(*s)));
      continue;
    }
    if (liarQueries > 0 && !s->Bootstrapping() && s->Stats().OutstandingQueries == 0) break;
  }
  // Twice K of the named nodes were tried, the rest never.
  EXPECT_LE(s->Stats().QueriesSent - liarQueries, 16u);
  EXPECT_GE(s->Stats().QueriesSent - liarQueries, 8u);
}

TEST(DhtServer, OutstandingQueriesAreCapped) {
  auto s = newServer([](ServerConfig& c) { c.MaxPendingQueries = 4; });
  // Nodes that never answer: 127.1.0.0/16 is loopback where nothing listens.
  for (std::uint32_t i = 0; i < 20; ++i) {
    ASSERT_FALSE(s->AddNode(NodeAddr{net::IP(net::IPv4(0x7f010000u + i)), 9}));
  }
  const auto st = s->Stats();
  EXPECT_EQ(st.OutstandingQueries, 4u);
  EXPECT_EQ(st.QueriesSent, 4u);
}

TEST(DhtServer, PeerBatchesWaitingForTheConsumerAreCapped) {
  RawNode router;
  std::vector<std::unique_ptr<RawNode>> holders;
  for (int i = 0; i < 5; ++i) holders.push_back(std::make_unique<RawNode>());
  const NodeAddr routerAddr{loopback, router.sock->Addr()->ipPort()->second};
  auto s = newServer([&](ServerConfig& c) {
    c.MaxQueuedPeerBatches = 2;
    c.QueryTimeout = 200ms;
    c.StartingNodes = [routerAddr] { return Result<std::vector<NodeAddr>>(std::vector{routerAddr}); };
  });
  const auto reply = [&](RawNode& from, const Msg& q, Return r) {
    Msg m;
    m.T = q.T;
    m.Y = "r";
    r.ID = from.id;
    m.R = std::move(r);
    ASSERT_FALSE(from.sock->WriteTo(EncodeMsg(m), addrOf(*s)));
  };
  // The router names the five holders, and each holder answers with a peer of its own.
  Return named;
  for (const auto& h : holders) named.Nodes.push_back(NodeInfo{h->id, {loopback, h->sock->Addr()->ipPort()->second}});
  std::shared_ptr<Announce> search;
  int answered = 0;
  const auto deadline = Clock::now() + 20s;
  while (answered < 5) {
    ASSERT_LT(Clock::now(), deadline);
    if (auto q = router.recv(5ms, true)) reply(router, *q, named);
    if (!search && s->NumNodes() > 0) search = *s->GetPeers(RandomId());
    for (std::size_t i = 0; i < holders.size(); ++i) {
      if (auto q = holders[i]->recv(5ms, true); q && q->Q == "get_peers") {
        Return r;
        r.Values = {NodeAddr{loopback, static_cast<std::uint16_t>(5000 + i)}};
        reply(*holders[i], *q, r);
        ++answered;
      }
    }
  }
  ASSERT_TRUE(search);
  // Every answer taken in before the first batch is.
  ASSERT_TRUE(eventually([&] { return s->Stats().OutstandingQueries == 0; }));
  int batches = 0;
  while (!search->Peers().empty()) ++batches;
  EXPECT_EQ(batches, 2) << "a consumer that does not keep up loses batches past the cap";
}

TEST(DhtServer, NodesFindOneAnotherOverIpv6) {
  auto v6 = UdpSocket::Listen("udp6", "::1", 0);
  if (!v6) GTEST_SKIP() << "no IPv6 loopback";
  const NodeAddr first{*net::ParseIP("::1"), (*v6)->Addr()->ipPort()->second};
  auto a = newServer([&](ServerConfig& c) { c.Conn = *v6; });
  auto b = newServer([&](ServerConfig& c) {
    c.Conn = *UdpSocket::Listen("udp6", "::1", 0);
    c.StartingNodes = [first] { return Result<std::vector<NodeAddr>>(std::vector{first}); };
  });
  auto c = newServer([&](ServerConfig& c) {
    c.Conn = *UdpSocket::Listen("udp6", "::1", 0);
    c.StartingNodes = [first] { return Result<std::vector<NodeAddr>>(std::vector{first}); };
  });
  ASSERT_TRUE(eventually([&] { return b->Stats().GoodNodes >= 1 && c->Stats().GoodNodes >= 2; }));
  const Id ih = RandomId();
  drain(**b->AnnounceTraversal(ih, 6881, false));
  std::set<std::string> found;
  for (const auto& p : drain(**c->GetPeers(ih))) found.insert(p.String());
  EXPECT_TRUE(found.contains("[::1]:6881"));
}

}  // namespace
}  // namespace torrent::dht
