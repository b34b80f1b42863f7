// Holepunch rendezvous on loopback: three of our clients meeting through a relay, a raw peer
// asking our client to relay (one case per error code), and relays asking our client to dial.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "conn_fixture.h"
#include "torrent/bencode/bencode.h"
#include "torrent/peer_protocol/extended.h"
#include "torrent/peer_protocol/ut-holepunch/ut_holepunch.h"

namespace torrent::testing {
namespace {

namespace uh = pp::ut_holepunch;
using namespace std::chrono_literals;

std::shared_ptr<PeerConn> connWithId(ConnClient& from, const types::PeerID& id) {
  for (const auto& c : from.conns()) {
    if (c->PeerID == id) return c;
  }
  return nullptr;
}

pp::NodeAddr loopback(std::uint16_t port) { return {{127, 0, 0, 1}, port}; }

TEST(Holepunch, ARelayIntroducesTwoOfItsPeersAndTheyConnect) {
  // None has data, so no two become mutually complete and drop each other.
  auto r = startClient(tenPieces(), false);
  auto target = startClient(tenPieces(), false);
  auto initiator = startClient(tenPieces(), false);
  target->t->AddClientPeer(*r->cl);
  ASSERT_TRUE(eventually([&] { return connWithId(*r, target->cl->peerID) != nullptr; }));
  // The initiator learns from the relay's peer exchange whom the relay is connected to, but is
  // kept from dialling those peers itself.
  {
    std::lock_guard lock(initiator->cl->_mu);
    initiator->t->pex.setRest(std::chrono::steady_clock::now() + std::chrono::hours(1));
  }
  initiator->t->AddClientPeer(*r->cl);
  std::shared_ptr<PeerConn> toRelay;
  ASSERT_TRUE(eventually([&] {
    toRelay = connWithId(*initiator, r->cl->peerID);
    std::lock_guard lock(initiator->cl->_mu);
    return toRelay && toRelay->pex.remoteLiveConn(loopback(target->port));
  })) << initiator->logs->all();
  {
    std::lock_guard lock(initiator->cl->_mu);
    ASSERT_FALSE(initiator->t->trySendHolepunchRendezvous(IpPort{net::IPv4::loopback(), target->port}));
  }
  EXPECT_TRUE(r->logs->waitFor("got holepunch rendezvous request for 127.0.0.1:" + std::to_string(target->port)));
  EXPECT_TRUE(initiator->logs->waitFor("got holepunch connect request for 127.0.0.1:" + std::to_string(target->port)))
      << initiator->logs->all();
  EXPECT_TRUE(target->logs->waitFor("got holepunch connect request for 127.0.0.1:" + std::to_string(initiator->port)))
      << target->logs->all();
  ASSERT_TRUE(eventually([&] { return connWithId(*initiator, target->cl->peerID) != nullptr; }))
      << initiator->logs->all();
}

TEST(Holepunch, NoEligibleRelay) {
  auto ours = startClient(tenPieces(), true);
  std::lock_guard lock(ours->cl->_mu);
  const Error err = ours->t->trySendHolepunchRendezvous(IpPort{net::IPv4::loopback(), 9});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "no eligible relays");
}

// A raw peer that announced ut_holepunch as number 5 (or not at all) and the listen port given.
RawPeer holepunchPeer(ConnClient& ours, char tag, bool holepunch, std::uint16_t listenPort, int rcvbuf = 0) {
  RawPeer p = RawPeer::connect(ours.port, ours.f.infoHash, tag, true, rcvbuf);
  pp::ExtendedHandshakeMessage hs;
  if (holepunch) hs.M = {{pp::ExtensionNameHolepunch, 5}};
  hs.Port = listenPort;
  pp::Message m = msgOf(pp::MessageType::Extended);
  m.ExtendedID = pp::HandshakeExtendedID;
  m.ExtendedPayload = bencode::MustMarshal(hs);
  p.send(m);
  return p;
}

void sendHolepunch(RawPeer& p, uh::MsgType kind, const pp::NodeAddr& e) {
  pp::Message m = msgOf(pp::MessageType::Extended);
  m.ExtendedID = 3;
  m.ExtendedPayload = *uh::Msg{kind, e, 0}.MarshalBinary();
  p.send(m);
}

// The next holepunch message our client sends p.
std::optional<uh::Msg> nextHolepunch(RawPeer& p) {
  std::optional<uh::Msg> got;
  p.readUntil([&](const pp::Message& m) {
    if (m.Keepalive || m.Type != pp::MessageType::Extended || m.ExtendedID != 5) return false;
    uh::Msg h;
    if (h.UnmarshalBinary(m.ExtendedPayload)) return false;
    got = h;
    return true;
  });
  return got;
}

TEST(Holepunch, RelayAnswersEachRequestWithConnectsOrItsErrorCode) {
  auto ours = startClient(tenPieces(), true);
  RawPeer initiator = holepunchPeer(*ours, 'i', true, 4001);
  RawPeer plain = holepunchPeer(*ours, 'p', false, 4002);
  RawPeer target = holepunchPeer(*ours, 't', true, 4003);
  ASSERT_TRUE(ours->waitConns(3));
  const struct {
    const char* name;
    pp::NodeAddr e;
    uh::MsgType kind;
    uh::ErrCode code;
  } cases[] = {
      {"not connected", loopback(4999), uh::MsgType::Error, uh::NotConnected},
      {"no support", loopback(4002), uh::MsgType::Error, uh::NoSupport},
      {"no self", loopback(ours->port), uh::MsgType::Error, uh::NoSelf},
      // The IPv4-mapped form of a connected peer's address is another address.
      {"mapped form", {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, 4003}, uh::MsgType::Error,
       uh::NotConnected},
      {"relayed", loopback(4003), uh::MsgType::Connect, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sendHolepunch(initiator, uh::MsgType::Rendezvous, c.e);
    const auto reply = nextHolepunch(initiator);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (uh::Msg{c.kind, c.e, c.code}));
  }
  // The target is told to connect to the initiator's listen address.
  const auto toTarget = nextHolepunch(target);
  ASSERT_TRUE(toTarget);
  EXPECT_EQ(*toTarget, (uh::Msg{uh::MsgType::Connect, loopback(4001), 0}));
  // An unknown kind ends the connection.
  sendHolepunch(initiator, static_cast<uh::MsgType>(5), loopback(4003));
  EXPECT_TRUE(initiator.closedByPeer());
  EXPECT_TRUE(ours->logs->waitFor("unhandled msg type unknown 5")) << ours->logs->all();
}

TEST(Holepunch, AFailedDialAsksRelaysForARendezvous) {
  auto ours = startClient(tenPieces(), false);
  // A relay that announced the extension but not peer exchange: it may know anyone.
  RawPeer relay = holepunchPeer(*ours, 'r', true, 0);
  ASSERT_TRUE(ours->waitConns(1));
  const pp::NodeAddr nobody = loopback(1);
  {
    std::lock_guard lock(ours->cl->_mu);
    ours->t->addPeer(StringAddr{nobody.String()}, false);
  }
  const auto asked = nextHolepunch(relay);
  ASSERT_TRUE(asked) << ours->logs->all();
  EXPECT_EQ(*asked, (uh::Msg{uh::MsgType::Rendezvous, nobody, 0}));
}

TEST(Holepunch, RelayedMessagesWaitingForATargetThatDoesNotReadAreBounded) {
  // Two hundred thousand requests, each logged: kept out of the log capture.
  auto ours = startClient(tenPieces(), true, [](ClientConfig& c) { c.Logger = log::Logger(); });
  RawPeer initiator = holepunchPeer(*ours, 'i', true, 4001);
  // A target that takes next to nothing from the socket.
  RawPeer target = holepunchPeer(*ours, 't', true, 4003, 4096);
  ASSERT_TRUE(ours->waitConns(2));
  // The initiator takes every reply, on a stream of its own, so nothing holds back the reading of
  // its requests.
  std::atomic<int> replies = 0;
  std::thread drain([&, in = std::make_shared<FdStream>(::dup(initiator.s->fd()))] {
    in->SetDeadline(std::chrono::steady_clock::now() + 300s);
    pp::Decoder d{in.get(), nullptr, 1 << 20};
    for (pp::Message r; !d.Decode(r); r = {}) {
      if (!r.Keepalive && r.Type == pp::MessageType::Extended && r.ExtendedID == 5) ++replies;
    }
  });
  // Whatever way the test ends, the drain sees the end of the stream and is joined.
  struct Joiner {
    RawPeer& p;
    std::thread& t;
    ~Joiner() {
      ::shutdown(p.s->fd(), SHUT_RDWR);
      t.join();
    }
  } joiner{initiator, drain};
  initiator.s->SetDeadline(std::chrono::steady_clock::now() + 300s);
  pp::Message m = msgOf(pp::MessageType::Extended);
  m.ExtendedID = 3;
  m.ExtendedPayload = *uh::Msg{uh::MsgType::Rendezvous, loopback(4003), 0}.MarshalBinary();
  const auto one = m.MustMarshalBinary();
  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 1000; ++i) burst.insert(burst.end(), one.begin(), one.end());
  // Each request queues 18 bytes for the target: several MiB, more than the sockets between us take.
  constexpr int kRequests = 200000;
  for (int i = 0; i < kRequests / 1000; ++i) initiator.sendRaw(burst);
  ASSERT_TRUE(eventually([&] { return replies == kRequests; }, 300s));
  std::shared_ptr<PeerConn> toTarget;
  for (const auto& c : ours->conns()) {
    if (c->PeerID == rawPeerID('t')) toTarget = c;
  }
  ASSERT_NE(toTarget, nullptr);
  // Queued while under the limit, the last message may end past it.
  EXPECT_LE(toTarget->messageWriter.buffered(), writeBacklogLimit + one.size());
}

TEST(Holepunch, ConnectMessagesStartDialsWithinEachRelaysBudgetAndTheTotal) {
  auto ours = startClient(tenPieces(), false);
  std::vector<RawPeer> relays;
  for (char tag : {'a', 'b', 'c'}) relays.push_back(holepunchPeer(*ours, tag, true, 0));
  ASSERT_TRUE(ours->waitConns(3));
  // Each relay asks for 20 dials to addresses nobody listens on.
  for (std::size_t r = 0; r < relays.size(); ++r) {
    for (std::uint8_t i = 0; i < 20; ++i) {
      sendHolepunch(relays[r], uh::MsgType::Connect, {{127, 2, static_cast<std::uint8_t>(r), i}, 9});
    }
  }
  ASSERT_TRUE(eventually([&] { return ours->logs->count("got holepunch connect request") == 60; }))
      << ours->logs->all();
  const int refused = ours->logs->count("over the rate limit");
  const int started = 60 - refused;
  // Each relay gets its burst at most (and what trickles in meanwhile); together they get no more
  // than the client's burst.
  EXPECT_LE(started, holepunch::totalConnectsBurst + 1);
  EXPECT_GE(started, holepunch::relayConnectsBurst);
}

}  // namespace
}  // namespace torrent::testing
