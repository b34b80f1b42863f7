// Peer exchange between clients on loopback, and a hostile remote's oversized or too frequent
// messages.

#include <gtest/gtest.h>

#include "conn_fixture.h"
#include "torrent/bencode/bencode.h"
#include "torrent/peer_protocol/extended.h"
#include "torrent/vars.h"

namespace torrent::testing {
namespace {

using namespace std::string_literals;

std::shared_ptr<PeerConn> connTo(ConnClient& from, std::uint16_t port) {
  for (const auto& c : from.conns()) {
    if (c->RemoteAddr && c->RemoteAddr->String() == "127.0.0.1:" + std::to_string(port)) return c;
  }
  return nullptr;
}

TEST(Pex, AClientLearnsAPeerOfItsPeerAndConnects) {
  // None has data, so no two become mutually complete and drop each other.
  auto c = startClient(tenPieces(), false);
  auto b = startClient(tenPieces(), false);
  auto a = startClient(tenPieces(), false);
  // B knows C; once they are connected, A gets to know B only.
  b->t->AddClientPeer(*c->cl);
  ASSERT_TRUE(eventually([&] { return connTo(*b, c->port) != nullptr; })) << b->logs->all();
  a->t->AddClientPeer(*b->cl);
  std::shared_ptr<PeerConn> ac;
  ASSERT_TRUE(eventually([&] { return (ac = connTo(*a, c->port)) != nullptr; })) << a->logs->all();
  {
    std::lock_guard lock(a->cl->_mu);
    EXPECT_EQ(ac->Discovery, "X");
    EXPECT_FALSE(ac->trusted);
  }
  // A keeps what B said it is connected to.
  const auto ab = connTo(*a, b->port);
  ASSERT_NE(ab, nullptr);
  std::lock_guard lock(a->cl->_mu);
  EXPECT_TRUE(ab->pex.IsEnabled());
  EXPECT_TRUE(ab->pex.remoteLiveConn({{127, 0, 0, 1}, c->port}));
}

TEST(Pex, AMagnetsPeerAddressesAreOrdinaryCandidates) {
  // Like peers learned by exchange, a link's x.pe addresses are whoever its writer named: neither
  // dialled first nor exempt from blame for bad data.
  auto seeder = startClient(tenPieces(), true);
  auto logs = std::make_shared<LogCapture>();
  auto made = Client::New(loopbackConnConfig(logs));
  ASSERT_TRUE(made);
  auto cl = *made;
  auto [t, err] = cl->AddMagnet("magnet:?xt=urn:btih:" + seeder->f.infoHash.HexString() +
                                "&x.pe=127.0.0.1:" + std::to_string(seeder->port));
  ASSERT_FALSE(err);
  std::shared_ptr<PeerConn> c;
  ASSERT_TRUE(eventually([&] {
    const auto cs = t->PeerConns();
    if (!cs.empty()) c = cs[0];
    return c != nullptr;
  })) << logs->all();
  {
    std::lock_guard lock(cl->_mu);
    EXPECT_EQ(c->Discovery, "M");
    EXPECT_FALSE(c->trusted);
  }
  cl->Close();
}

// A raw peer that announced ut_pex to our client as number 1; our client's number is 2.
RawPeer pexPeer(ConnClient& ours) {
  RawPeer p = RawPeer::connect(ours.port, ours.f.infoHash);
  pp::ExtendedHandshakeMessage hs;
  hs.M = {{pp::ExtensionNamePex, 1}};
  pp::Message m = msgOf(pp::MessageType::Extended);
  m.ExtendedID = pp::HandshakeExtendedID;
  m.ExtendedPayload = bencode::MustMarshal(hs);
  p.send(m);
  return p;
}

pp::Message pexMsg(std::size_t added, std::size_t flags, std::uint8_t net = 1) {
  pp::PexMsg m;
  // Loopback addresses nobody listens on: a dial to one is refused at once.
  for (std::size_t i = 0; i < added; ++i) {
    m.Added.push_back({{127, net, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 9});
  }
  m.AddedFlags.assign(flags, pp::PexOutgoingConn);
  return m.Message(2);
}

TEST(Pex, OneMessageYieldsABoundedNumberOfCandidates) {
  auto ours = startClient(tenPieces(), true);
  RawPeer p = pexPeer(*ours);
  ASSERT_TRUE(ours->waitConns(1));
  // A thousand peers with three flag bytes.
  p.send(pexMsg(1000, 3));
  EXPECT_TRUE(ours->logs->waitFor(ostrim::Sprintf("got %d peers over pex, added %d", pex::maxCandidatesPerMsg,
                                                  pex::maxCandidatesPerMsg)));
  const auto c = ours->conns().at(0);
  std::lock_guard lock(ours->cl->_mu);
  EXPECT_EQ(c->pex.numRemoteLiveConns(), pex::maxRemoteLiveConns);
  EXPECT_FALSE(c->closed.isSet());
}

TEST(Pex, ASecondMessageWithinTheIntervalEndsTheConnection) {
  auto ours = startClient(tenPieces(), true);
  RawPeer p = pexPeer(*ours);
  ASSERT_TRUE(ours->waitConns(1));
  p.send(pexMsg(1, 1));
  p.send(pexMsg(1, 1, 2));
  EXPECT_TRUE(p.closedByPeer());
  EXPECT_TRUE(ours->logs->waitFor("receiving pex message: last received only")) << ours->logs->all();
}

TEST(Pex, FlagsAndAddressesThatDisagreeAreReadSafely) {
  const struct {
    std::string payload;
    bool ends;
  } cases[] = {
      // More flags than peers, fewer, none; an address list cut mid-entry.
      {"d5:added6:\x7f\x01\x00\x01\x00\x09" "7:added.f5:\x10\x10\x10\x10\x10" "e"s, false},
      {"d5:added12:\x7f\x01\x00\x01\x00\x09\x7f\x01\x00\x02\x00\x09" "7:added.f0:e"s, false},
      {"d6:added618:\x20\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x09" "e"s, false},
      {"d5:added7:\x7f\x01\x00\x01\x00\x09\x7f" "e"s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    auto ours = startClient(tenPieces(), true);
    RawPeer p = pexPeer(*ours);
    ASSERT_TRUE(ours->waitConns(1));
    pp::Message m = msgOf(pp::MessageType::Extended);
    m.ExtendedID = 2;
    m.ExtendedPayload.assign(c.payload.begin(), c.payload.end());
    p.send(m);
    if (c.ends) {
      EXPECT_TRUE(p.closedByPeer());
      EXPECT_TRUE(ours->logs->waitFor("receiving pex message: unmarshalling pex message")) << ours->logs->all();
      continue;
    }
    std::shared_ptr<PeerConn> conn = ours->conns().at(0);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(ours->cl->_mu);
      return conn->pex.numRemoteLiveConns() > 0;
    }));
    EXPECT_FALSE(p.closedByPeer(std::chrono::milliseconds(200)));
  }
}

}  // namespace
}  // namespace torrent::testing
