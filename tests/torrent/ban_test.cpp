// Bans on loopback: the peer that alone supplied a piece that failed its check is banned and
// dropped (whether it stays or leaves before the check), pieces credit the peers that supplied
// them, every connection of a banned address goes, and the client never connects to itself.

#include <gtest/gtest.h>

#include <map>

#include "conn_fixture.h"
#include "torrent/vars.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

// Answers every request with the fixture's bytes, or with garbage for the pieces bad names,
// until stop says so or the client ends the connection. Counts the requests per piece.
struct Seeder {
  Seeder(RawPeer& p, const FixtureTorrent& f, std::function<bool(std::uint32_t)> bad = {})
      : p(p), f(f), bad(std::move(bad)) {}
  RawPeer& p;
  const FixtureTorrent& f;
  std::function<bool(std::uint32_t)> bad;
  std::map<std::uint32_t, int> asked;

  // Whether the client ended the connection.
  bool serve(const std::function<bool()>& stop, std::chrono::milliseconds timeout = 20s) {
    return p.readUntil(
        [&](const pp::Message& m) {
          if (m.Keepalive || m.Type != pp::MessageType::Request) return false;
          ++asked[m.Index];
          pp::Message reply = pieceMsg(m.Index, m.Begin, m.Length);
          if (!bad || !bad(m.Index)) {
            std::copy_n(f.data.begin() + static_cast<std::ptrdiff_t>(m.Index * kPieceLen + m.Begin), m.Length,
                        reply.Piece.begin());
          }
          p.send(reply);
          return stop();
        },
        timeout);
  }
};

std::vector<std::string> bannedIPs(Client& cl) { return cl.BadPeerIPs(); }

TEST(PeerBan, SoleSupplierOfAFailedPieceIsBannedAndDropped) {
  for (const bool leaves : {false, true}) {
    SCOPED_TRACE(leaves ? "supplier leaves before the check" : "supplier stays");
    ClientConfig* cfg = nullptr;
    auto tc = startClient(tenPieces(), false, [&](ClientConfig& c) { cfg = &c; });
    if (leaves) {
      // Nothing is checked until the supplier has gone.
      std::lock_guard lock(tc->cl->_mu);
      cfg->PieceHashersPerTorrent = 0;
    }
    RawPeer p = RawPeer::connect(tc->port, tc->f.infoHash);
    p.send(msgOf(pp::MessageType::HaveAll));
    p.send(msgOf(pp::MessageType::Unchoke));
    Seeder s(p, tc->f, [](std::uint32_t i) { return i == 0; });
    if (leaves) {
      s.serve([&] { return s.asked.contains(0); });
      p.s->CloseWrite();
      ASSERT_TRUE(tc->waitConns(0));
      std::lock_guard lock(tc->cl->_mu);
      cfg->PieceHashersPerTorrent = 2;
      tc->t->tryCreateMorePieceHashers();
    } else {
      EXPECT_TRUE(s.serve([] { return false; })) << "never dropped";
    }
    EXPECT_TRUE(tc->logs->waitFor("for being sole dirtier of piece 0 after failed piece check")) << tc->logs->all();
    EXPECT_EQ(bannedIPs(*tc->cl), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(s.asked[0], 1);
    EXPECT_TRUE(tc->waitConns(0));
    EXPECT_FALSE(tc->t->PieceState(0).Completion.Complete);
  }
}

TEST(PeerBan, GoodPiecesCreditTheirSupplierOnceAndForgetIt) {
  auto tc = startClient(tenPieces(), false);
  RawPeer p = RawPeer::connect(tc->port, tc->f.infoHash);
  // Nine pieces: the download never completes, so the connection stays to be looked at.
  pp::Message bf = msgOf(pp::MessageType::Bitfield);
  bf.Bitfield.assign(16, false);
  for (int i = 0; i < 9; ++i) bf.Bitfield[static_cast<std::size_t>(i)] = true;
  p.send(bf);
  p.send(msgOf(pp::MessageType::Unchoke));
  Seeder s(p, tc->f);
  EXPECT_FALSE(s.serve([&] { return s.asked.size() == 9; }));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::unique_lock lock(tc->cl->_mu);
  ASSERT_TRUE(tc->cl->event.wait_until(lock, deadline, [&] { return tc->t->numPiecesCompleted() == 9; }));
  ASSERT_EQ(tc->t->conns.size(), 1u);
  const auto& c = *tc->t->conns.begin();
  EXPECT_EQ(c->_stats.PiecesDirtiedGood.Int64(), 9);
  EXPECT_EQ(c->_stats.PiecesDirtiedBad.Int64(), 0);
  EXPECT_TRUE(c->peerTouchedPieces.empty());
  EXPECT_EQ(tc->t->stats.PiecesDirtiedGood.Int64(), 9);
  for (const auto& piece : tc->t->pieces) EXPECT_FALSE(piece->hasDirtiers());
}

TEST(PeerBan, EveryConnectionOfABannedAddressIsDropped) {
  struct Case {
    const char* name;
    std::function<void(ConnClient&)> ban;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"the address is banned", [](ConnClient& tc) { tc.cl->banPeerIP(*net::ParseIP("::ffff:127.0.0.1")); },
       "with banned ip 127.0.0.1"},
      {"connections admitted after the ban",
       [](ConnClient& tc) {
         tc.cl->badPeerIPs.emplace().insert("127.0.0.1");
         tc.t->dropBannedPeers();
       },
       "for banned remote IP 127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tc = startClient(tenPieces(), true);
    RawPeer a = RawPeer::connect(tc->port, tc->f.infoHash, 'a');
    RawPeer b = RawPeer::connect(tc->port, tc->f.infoHash, 'b');
    ASSERT_TRUE(tc->waitConns(2));
    {
      std::lock_guard lock(tc->cl->_mu);
      c.ban(*tc);
    }
    EXPECT_TRUE(a.closedByPeer());
    EXPECT_TRUE(b.closedByPeer());
    EXPECT_TRUE(tc->waitConns(0));
    EXPECT_EQ(tc->logs->count(c.logged), 2) << tc->logs->all();
  }
}

// Dials whatever it is asked through to one port: an address that turns out to be our own.
class HairpinDialer final : public dialer::T {
 public:
  explicit HairpinDialer(std::uint16_t port) : port_(port) {}
  net::Result<net::ConnPtr> Dial(const ostrim::Context& ctx, std::string_view) override {
    ++dials;
    return net::DialTCP(ctx, *net::ParseIP("127.0.0.1"), port_);
  }
  std::string DialerNetwork() const override { return "tcp"; }
  std::atomic<int> dials{0};

 private:
  std::uint16_t port_;
};

PeerInfo candidate(const std::string& ip, std::uint16_t port) {
  PeerInfo p;
  p.Addr = std::make_shared<ipPortAddr>(*net::ParseIP(ip), port);
  p.Source = "Tr";
  return p;
}

TEST(SelfConnection, OwnListenAddressIsNeverDialled) {
  auto tc = startClient(tenPieces(), false);
  const auto refusedBefore = torrentVars().Value("peers not added because of bad addr");
  std::lock_guard lock(tc->cl->_mu);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(tc->t->addPeer(candidate("127.0.0.1", tc->port)));
  // The address a wildcard listener would be reached at is ours only for the listener's family.
  EXPECT_FALSE(tc->cl->badPeerIPPort(*net::ParseIP("::1"), tc->port));
  EXPECT_FALSE(tc->cl->badPeerIPPort(*net::ParseIP("127.0.0.1"), static_cast<std::uint16_t>(tc->port + 1)));
  EXPECT_EQ(torrentVars().Value("peers not added because of bad addr"), refusedBefore + 3);
  EXPECT_TRUE(tc->t->halfOpen.empty());
  EXPECT_EQ(tc->t->peers.Len(), 0);
}

TEST(SelfConnection, AnAddressThatReachedUsIsNotDialledAgain) {
  auto tc = startClient(tenPieces(), false);
  auto d = std::make_shared<HairpinDialer>(tc->port);
  tc->cl->AddDialer(d);
  // Our listener is bound to 127.0.0.1 alone, so a TCP dial to 127.0.0.2 on its port is refused
  // and only the hairpin reaches us.
  const PeerInfo self = candidate("127.0.0.2", tc->port);
  const auto before = connsToSelf().Value();
  {
    std::lock_guard lock(tc->cl->_mu);
    EXPECT_TRUE(tc->t->addPeer(self));
  }
  for (int i = 0; i < 1000 && connsToSelf().Value() == before; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(connsToSelf().Value(), before + 1);
  EXPECT_EQ(torrentVars().Get("connsToSelf"), nullptr);
  std::lock_guard lock(tc->cl->_mu);
  EXPECT_TRUE(tc->cl->dopplegangerAddrs.contains("127.0.0.2:" + std::to_string(tc->port)));
  EXPECT_FALSE(tc->t->addPeer(self));
  EXPECT_FALSE(tc->t->addPeer(self));
  EXPECT_EQ(d->dials.load(), 1);
  EXPECT_TRUE(tc->t->conns.empty());
}

TEST(EngineCounters, PeerEventsAreCountedAtTopLevel) {
  const auto keepalives = receivedKeepalives().Value();
  const auto missing = requestsReceivedForMissingPieces().Value();
  {
    auto tc = startClient(tenPieces(), true);
    RawPeer p = RawPeer::connect(tc->port, tc->f.infoHash);
    p.sendRaw({0, 0, 0, 0});
    getUnchoked(p);
    p.send(requestMsg(10, 0, 16));
    EXPECT_TRUE(p.closedByPeer());
    EXPECT_TRUE(tc->logs->waitFor("peer requested piece we don't have: 10"));
  }
  EXPECT_EQ(receivedKeepalives().Value(), keepalives + 1);
  EXPECT_EQ(requestsReceivedForMissingPieces().Value(), missing + 1);
  {
    // One chunk written to storage moves the gauge of writes in progress.
    auto tc = startClient(tenPieces(), false);
    RawPeer p = RawPeer::connect(tc->port, tc->f.infoHash);
    pp::Message have = msgOf(pp::MessageType::Have);
    have.Index = 4;
    p.send(have);
    p.send(msgOf(pp::MessageType::Unchoke));
    Seeder s(p, tc->f);
    EXPECT_FALSE(s.serve([&] { return !s.asked.empty(); }));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::unique_lock lock(tc->cl->_mu);
    ASSERT_TRUE(tc->cl->event.wait_until(lock, deadline, [&] { return tc->t->pieceComplete(4); }));
  }
  EXPECT_EQ(torrentConcurrentChunkWrites().Value(), 0);
  for (const char* name : {"connsToSelf", "receivedKeepalives", "requestsReceivedForMissingPieces",
                           "torrentConcurrentChunkWrites"}) {
    EXPECT_EQ(torrentVars().Get(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace torrent::testing
