#include <algorithm>

#include "base/format.h"
#include "torrent/client.h"
#include "torrent/vars.h"

namespace torrent {
namespace {

using Clock = std::chrono::steady_clock;
// Accepted connections whose tasks may run at once (handshakes, then their whole life).
constexpr int maxAcceptedInFlight = 1024;

// Penalties are per address, never per subnet: a neighbour's failures bar nobody else. An
// IPv4-mapped address counts as its IPv4 form.
std::string acceptLimiterKey(const IP& ip) {
  if (const auto v4 = net::To4(ip)) return net::ipString(IP(*v4));
  return net::ipString(ip);
}

std::string networkOf(const net::AddrPtr& a) { return a ? a->Network() : ""; }
std::string textOf(const net::AddrPtr& a) { return a ? a->String() : ""; }

}  // namespace

bool Client::rateLimitAccept(const IP& ip) const {
  if (config->DisableAcceptRateLimiting) return false;
  return acceptLimiter.barred(acceptLimiterKey(ip), Clock::now());
}

void Client::onBadAccept(const PeerRemoteAddr& addr) {
  const auto ipPort = tryIpPortFromNetAddr(addr);
  if (!ipPort || !ipPort->ip) return;
  acceptLimiter.onBad(acceptLimiterKey(*ipPort->ip), Clock::now());
}

bool Client::badPeerIPPort(const IP& ip, std::uint16_t port) const {
  if (port == 0) return true;
  if (ownListenAddr(ip, port)) return true;
  if (dopplegangerAddrs.contains(IpPort{ip, port}.String())) return true;
  if (ipIsBlocked(ip)) return true;
  return badPeerIPs && badPeerIPs->contains(net::ipString(ip));
}

bool Client::ownListenAddr(const IP& ip, std::uint16_t port) const {
  for (const auto& l : listeners) {
    const auto addr = l->Addr();
    if (!addr || addrPortOrZero(*addr) != port) continue;
    const OptIP bound = addrIpOrNil(addr.get());
    if (!bound) continue;
    // A wildcard listener is reached over the loopback of its own family; other local addresses
    // are learnt from the first connection that reaches us (dopplegangerAddrs).
    if (bound->is_unspecified()) {
      const bool v4 = net::To4(ip).has_value();
      if (v4 == bound->is_v4() && (v4 ? IP(*net::To4(ip)) : ip).is_loopback()) return true;
    } else if (net::ipEqual(*bound, ip)) {
      return true;
    }
    for (const IP& pub : PublicIPs()) {
      if (net::ipEqual(pub, ip)) return true;
    }
  }
  return false;
}

Error Client::rejectAccepted(const net::Conn& conn) {
  static const Error dontWant = ostrim::NewError("don't want conns right now");
  static const Error v4PeersDisabled = ostrim::NewError("ipv4 peers disabled");
  static const Error v4Disabled = ostrim::NewError("ipv4 disabled");
  static const Error v6Disabled = ostrim::NewError("ipv6 disabled");
  static const Error rateLimited = ostrim::NewError("source IP accepted rate limited");
  static const Error badSource = ostrim::NewError("bad source addr");
  if (!config->AlwaysWantConns &&
      std::none_of(torrents.begin(), torrents.end(), [](const auto& e) { return e.second->wantIncomingConns(); })) {
    return dontWant;
  }
  const auto remote = conn.RemoteAddr();
  const OptIP ip = addrIpOrNil(remote.get());
  if (!ip) return nullptr;
  if (config->DisableIPv4Peers && net::To4(*ip)) return v4PeersDisabled;
  if (config->DisableIPv4 && ip->is_v4()) return v4Disabled;
  if (config->DisableIPv6 && ip->is_v6() && !net::To4(*ip)) return v6Disabled;
  if (rateLimitAccept(*ip)) return rateLimited;
  if (badPeerIPPort(*ip, static_cast<std::uint16_t>(addrPortOrZero(*remote)))) return badSource;
  return nullptr;
}

void Client::noteAccepted(const net::Conn& conn) {
  const auto remote = conn.RemoteAddr();
  const auto ipPort = remote ? addrPortFromPeerRemoteAddr(*remote) : Result<IpPort>(std::unexpected(Error()));
  if (!ipPort) return;
  std::lock_guard lock(_mu);
  if (undialableWithoutHolepunch && undialableWithoutHolepunch->contains(*ipPort)) {
    if (!accepted) accepted.emplace();
    accepted->insert(*ipPort);
  }
  if (undialableWithoutHolepunchDialedAfterHolepunchConnect &&
      undialableWithoutHolepunchDialedAfterHolepunchConnect->contains(*ipPort)) {
    if (!probablyOnlyConnectedDueToHolepunch) probablyOnlyConnectedDueToHolepunch.emplace();
    probablyOnlyConnectedDueToHolepunch->insert(*ipPort);
  }
}

void Client::handleAccepted(const net::Listener& l, const net::ConnPtr& conn) {
  struct InFlight {
    Client& cl;
    ~InFlight() {
      std::lock_guard lock(cl.handshakingMu);
      --cl.acceptedInFlight;
    }
  } inFlight{*this};
  noteAccepted(*conn);
  bool isClosed;
  Error reject;
  {
    SharedClientLock lock(_mu);
    isClosed = closed.isSet();
    if (!isClosed) reject = rejectAccepted(*conn);
  }
  if (isClosed) {
    (void)conn->Close();
    return;
  }
  if (reject) {
    torrentVars().Add("rejected accepted connections", 1);
    logger.Levelf(log::Level::Debug, "rejecting accepted conn: %v", reject);
    (void)conn->Close();
  }
  const auto remote = conn->RemoteAddr();
  logger.Levelf(log::Level::Debug, "accepted %q connection at %q from %q", networkOf(l.Addr()),
                textOf(conn->LocalAddr()), textOf(remote));
  const OptIP ip = addrIpOrNil(remote.get());
  torrentVars().Add(ostrim::Sprintf("accepted conn remote IP len=%d", ip ? net::ipLen(*ip) : 0), 1);
  torrentVars().Add(ostrim::Sprintf("accepted conn network=%s", networkOf(remote)), 1);
  torrentVars().Add(ostrim::Sprintf("accepted on %s listener", networkOf(l.Addr())), 1);
  if (!reject) incomingConnection(conn);
}

void Client::acceptConnections(net::ListenerPtr l) {
  Clock::duration acceptBackoff{};
  for (;;) {
    auto accepted = l->Accept();
    torrentVars().Add("client listener accepts", 1);
    if (closed.isSet()) {
      if (accepted) (void)(*accepted)->Close();
      return;
    }
    if (!accepted) {
      // A listener closed under an open client would otherwise spin here.
      if (accepted.error() == net::ErrClosed()) return;
      logger.Levelf(log::Level::Debug, "error accepting connection: %s", accepted.error());
      // Out of descriptors (or another failure that repeats at once): retrying without a pause
      // would spin a core until something else frees one.
      acceptBackoff = acceptBackoff == Clock::duration{} ? std::chrono::milliseconds(5)
                                                         : std::min<Clock::duration>(acceptBackoff * 2, std::chrono::seconds(1));
      (void)closed.waitFor(acceptBackoff);
      continue;
    }
    acceptBackoff = {};
    // Everything that needs the client lock happens on the connection's own task: waiting for it
    // here, behind a busy engine, left the listen queue full and new peers unanswered for seconds.
    net::ConnPtr conn = std::move(*accepted);
    // Each accepted connection runs on a thread of its own until its handshakes end; past the
    // bound, further connections are refused at once rather than piling up threads.
    bool overLimit;
    {
      std::lock_guard lock(handshakingMu);
      overLimit = acceptedInFlight >= maxAcceptedInFlight;
      if (!overLimit) ++acceptedInFlight;
    }
    if (overLimit) {
      torrentVars().Add("rejected accepted connections", 1);
      logger.Levelf(log::Level::Debug, "rejecting accepted conn: %v", "too many accepted connections in flight");
      (void)conn->Abort();
      continue;
    }
    spawn([this, l, conn] { handleAccepted(*l, conn); });
  }
}

}  // namespace torrent
