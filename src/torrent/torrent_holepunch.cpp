// Where a torrent meets holepunch rendezvous: its connections and its dials as the rendezvous
// logic sees them, and the client's record of how hole punching worked out.

#include "base/format.h"
#include "torrent/client.h"
#include "torrent/holepunch/rendezvous.h"
#include "torrent/peer_conn.h"
#include "torrent/vars.h"

namespace torrent {

namespace {

pp::NodeAddr nodeAddr(const IpPort& a) {
  const auto b = net::ipBytes(a.ip);
  return {{b.begin(), b.end()}, a.port};
}

void addTo(ipPortSet& set, const IpPort& a) {
  if (!set) set.emplace();
  set->insert(a);
}

bool contains(const ipPortSet& set, const IpPort& a) { return set && set->contains(a); }

class connView final : public holepunch::conn {
 public:
  explicit connView(PeerConn& c) : c(c) {}
  ostrim::Result<pp::NodeAddr> dialAddr() const override {
    const auto a = c.remoteDialAddrPort();
    if (!a) return std::unexpected(a.error());
    return nodeAddr(*a);
  }
  bool supportsHolepunch() const override { return number(pp::ExtensionNameHolepunch) != 0; }
  bool supportsPex() const override { return c.supportsExtension(pp::ExtensionNamePex); }
  bool saysConnectedTo(const pp::NodeAddr& a) const override { return c.pex.remoteLiveConn(a); }
  std::optional<pp::PexPeerFlags> flagsFor(const pp::NodeAddr& a) const override {
    return c.pex.remoteLiveConnFlags(a);
  }
  void send(const pp::ut_holepunch::Msg& m) override {
    const auto xid = number(pp::ExtensionNameHolepunch);
    if (xid == 0) return;
    // Another peer's requests make these: a peer that does not take them does not get more queued
    // than its own requests could make it.
    if (c.messageWriter.buffered() >= writeBacklogLimit) {
      torrentVars().Add("holepunch messages dropped for a full write buffer", 1);
      return;
    }
    auto payload = m.MarshalBinary();
    if (!payload) return;
    holepunch::countMessage(torrentVars(), m, "sent");
    pp::Message msg;
    msg.Type = pp::MessageType::Extended;
    msg.ExtendedID = xid;
    msg.ExtendedPayload = std::move(*payload);
    c.write(msg);
  }
  std::string String() const override { return c.String(); }
  const void* id() const override { return &c; }

  PeerConn& c;

 private:
  pp::ExtensionNumber number(const std::string& name) const {
    if (!c.PeerExtensionIDs) return 0;
    const auto it = c.PeerExtensionIDs->find(name);
    return it == c.PeerExtensionIDs->end() ? 0 : it->second;
  }
};

class swarmView final : public holepunch::swarm {
 public:
  explicit swarmView(Torrent& t) : t_(t) {
    for (const auto& c : t.conns) views_.push_back(std::make_unique<connView>(*c));
  }
  std::vector<holepunch::conn*> conns() override {
    std::vector<holepunch::conn*> out;
    for (const auto& v : views_) out.push_back(v.get());
    return out;
  }
  bool ownAddr(const pp::NodeAddr& a) const override {
    const auto ip = net::IPFromBytes(a.IP);
    return ip && t_.cl->ownListenAddr(*ip, a.Port);
  }
  void connect(const pp::NodeAddr& e, holepunch::conn& relay, std::optional<pp::PexPeerFlags> flags) override {
    Client& cl = *t_.cl;
    const auto ip = net::IPFromBytes(e.IP);
    if (!ip) return;
    const IpPort a{*ip, e.Port};
    if (contains(cl.undialableWithoutHolepunch, a)) {
      addTo(cl.undialableWithoutHolepunchDialedAfterHolepunchConnect, a);
      if (contains(cl.accepted, a)) addTo(cl.probablyOnlyConnectedDueToHolepunch, a);
    }
    // A connect message starts a dial that waits for neither the dial rate limiter nor a pending
    // attempt to the same address: what the relay may ask for is limited here instead.
    if (!static_cast<connView&>(relay).c.holepunchConnects.Allow() || !cl.holepunchConnects.Allow()) {
      torrentVars().Add("holepunch connects refused by rate limit", 1);
      t_.logger.Levelf(log::Level::Debug, "holepunch connect request for %v from %p over the rate limit",
                       e.String(), relay.id());
      return;
    }
    outgoingConnOpts opts;
    opts.peerInfo.Addr = std::make_shared<ipPortAddr>(*ip, e.Port);
    opts.peerInfo.Source = "C";
    opts.peerInfo.PexPeerFlags = flags.value_or(0);
    opts.t = t_.shared_from_this();
    opts.skipHolepunchRendezvous = true;
    opts.receivedHolepunchConnect = true;
    opts.policy = cl.config->HeaderObfuscationPolicy_;
    cl.initiateConn(opts, true);
  }
  const log::Logger& logger() const override { return t_.logger; }
  vars::Map& counters() override { return torrentVars(); }

 private:
  Torrent& t_;
  std::vector<std::unique_ptr<connView>> views_;
};

}  // namespace

Error Torrent::handleReceivedUtHolepunchMsg(const pp::ut_holepunch::Msg& m, PeerConn& c) {
  swarmView w(*this);
  connView s(c);
  return holepunch::handleReceived(m, s, w);
}

Error Torrent::trySendHolepunchRendezvous(const IpPort& a) {
  swarmView w(*this);
  return holepunch::trySendRendezvous(nodeAddr(a), w);
}

}  // namespace torrent
