// Where a torrent's connections meet peer exchange: the address and flags a connection is listed
// under, registering and removing it in the torrent's feed, and turning received peers into
// candidates.

#include "base/format.h"
#include "torrent/client.h"
#include "torrent/peer_conn.h"
#include "torrent/vars.h"

namespace torrent {

// Works on a copy of the remote address, so RemoteAddr itself is unchanged. A connection accepted
// from port 50123 whose peer gave listen port 6881 yields port 6881; while PeerListenPort is still
// 0, the port the connection came from is returned.
Result<IpPort> PeerConn::remoteDialAddrPort() const {
  if (!RemoteAddr) return std::unexpected(ostrim::NewError("no remote address"));
  auto a = addrPortFromPeerRemoteAddr(*RemoteAddr);
  // An incoming connection comes from some port of the peer's; it is reached at the one it listens on.
  if (a && !outgoing && PeerListenPort != 0) a->port = static_cast<std::uint16_t>(PeerListenPort);
  return a;
}

pp::PexPeerFlags PeerConn::pexPeerFlags() const {
  pp::PexPeerFlags f = 0;
  if (PeerPrefersEncryption) f |= pp::PexPrefersEncryption;
  if (outgoing) f |= pp::PexOutgoingConn;
  if (isUtp()) f |= pp::PexSupportsUtp;
  return f;
}

// An unspecified address is refused like a missing one, since nobody else could dial it. pexAdd
// and pexDrop skip the connection on an error.
Result<pp::NodeAddr> PeerConn::pexAddr() const {
  const auto a = remoteDialAddrPort();
  if (!a || a->ip.is_unspecified()) {
    return std::unexpected(ostrim::Errorf("parsing dial addr %q: %w", RemoteAddr ? RemoteAddr->String() : "",
                                          a ? ostrim::NewError("invalid address") : a.error()));
  }
  // An IPv4 address held in IPv6 form is cut down to its four bytes, so a peer is listed the same
  // way however its address was stored.
  const auto v4 = net::To4(a->ip);
  const auto b = v4 ? net::ipBytes(IP(*v4)) : net::ipBytes(a->ip);
  return pp::NodeAddr{{b.begin(), b.end()}, a->port};
}

std::string PeerConn::pexStatus() const {
  if (!extendedEnabled()) return "extended protocol disabled";
  if (!PeerExtensionIDs) return "pending extended handshake";
  if (!supportsExtension(pp::ExtensionNamePex)) return "unsupported";
  return ostrim::Sprintf("%v conns, %v unsent events", pex.numRemoteLiveConns(), pex.numPending());
}

// Needs the peer's extension ids, so a call before they are known leaves pex uninitialised. An id
// of 0 means the peer has the extension switched off and is treated like a missing entry.
void PeerConn::initPex() {
  if (!PeerExtensionIDs || t->cl->config->DisablePEX) return;
  const auto it = PeerExtensionIDs->find(std::string(pp::ExtensionNamePex));
  if (it == PeerExtensionIDs->end() || it->second == 0) return;
  pex::connHooks h;
  h.torrentFeed = &t->pex;
  h.xid = it->second;
  h.addPeers = [t = t](const std::vector<pex::candidate>& cs) {
    std::vector<PeerInfo> ps;
    ps.reserve(cs.size());
    for (const auto& c : cs) {
      if (auto p = PeerInfo::FromPex(c.addr.IP, c.addr.Port, c.flags)) ps.push_back(std::move(*p));
    }
    return t->addPeers(ps);
  };
  h.wakeWriterAt = [this](Clock::time_point at) { messageWriter.wakeAt(at); };
  h.counters = &torrentVars();
  h.logger = logger;
  pex.Init(std::move(h));
}

void Torrent::pexAdd(PeerConn& c) {
  if (cl->config->DisablePEX) return;
  const auto a = c.pexAddr();
  if (!a) return;
  // Set only once the address has proved usable; pexDrop relies on it to skip connections that
  // were never put in the feed.
  c.pex.Listed = true;
  pex.Add(*a, c.pexPeerFlags());
}

void Torrent::pexDrop(PeerConn& c) {
  if (cl->config->DisablePEX || !c.pex.Listed) return;
  if (const auto a = c.pexAddr()) pex.Drop(*a, c.pexPeerFlags());
}

// Bytes that do not form an IP address give nullopt, and the hook set in initPex then drops that
// one candidate and keeps the rest.
std::optional<PeerInfo> PeerInfo::FromPex(std::span<const std::uint8_t> ip, std::uint16_t port,
                                          std::uint8_t flags) {
  const auto addr = net::IPFromBytes(ip);
  if (!addr) return std::nullopt;
  PeerInfo p;
  p.Addr = std::make_shared<ipPortAddr>(*addr, port);
  p.Source = "X";
  p.SupportsEncryption = pp::Get(flags, pp::PexPrefersEncryption);
  p.PexPeerFlags = flags;
  return p;
}

}  // namespace torrent
