/*
 * Builds a working client from a configuration: it fills in defaults, settles the peer ID, opens
 * TCP and uTP listeners with matching dialers, then adds DHT servers, port mappings and a periodic
 * cleanup task. The listeners come before the DHT servers and the port mappings, because both of
 * those ask the client for its local port. The port of the first listener is carried over to the
 * other networks, so a port-0 configuration settles on one number. A listener that cannot be
 * opened fails the whole construction, while a DHT server that cannot be made is only logged.
 * Teardown steps are gathered in the client's onClose list.
 */
#include <random>

#include "base/format.h"
#include "torrent/client.h"
#include "torrent/dht/udp.h"
#include "torrent/storage/file.h"
#include "torrent/utp/socket.h"
#include "torrent/vars.h"

namespace torrent {
namespace {

// How many times a port-0 configuration retries when the port the first listener picked is
// taken on another network.
constexpr int ephemeralPortAttempts = 10;

// "ip:port" as dialers take it.
Result<IpPort> parseDialAddr(std::string_view addr) {
  // Each step is empty when the one before it failed, so a missing port, a host that is not a
  // literal IP and a port above 65535 all end in the same error. Names are not resolved:
  // "localhost:6881" is refused.
  const auto hp = net::SplitHostPort(addr);
  const auto ip = hp ? net::ParseIP(hp->host) : std::nullopt;
  const auto port = hp ? net::ParseUintPrefixed(hp->port, 0xffff) : std::nullopt;
  if (!ip || !port) return std::unexpected(ostrim::Errorf("invalid ip:port %q", addr));
  return IpPort{*ip, static_cast<std::uint16_t>(*port)};
}

class TcpDialer final : public dialer::T {
 public:
  net::Result<net::ConnPtr> Dial(const ostrim::Context& ctx, std::string_view addr) override {
    const auto to = parseDialAddr(addr);
    if (!to) return std::unexpected(to.error());
    return net::DialTCP(ctx, to->ip, to->port);
  }
  std::string DialerNetwork() const override { return "tcp"; }
};

// Dials through the same socket that accepts uTP connections, and shares ownership of it with the
// listener list.
class UtpDialer final : public dialer::T {
 public:
  explicit UtpDialer(std::shared_ptr<utp::Socket> s) : s_(std::move(s)) {}
  net::Result<net::ConnPtr> Dial(const ostrim::Context& ctx, std::string_view addr) override {
    const auto to = parseDialAddr(addr);
    if (!to) return std::unexpected(to.error());
    return s_->Dial(ctx, to->ip, to->port);
  }
  std::string DialerNetwork() const override { return "udp"; }

 private:
  std::shared_ptr<utp::Socket> s_;
};

// What one listening attempt has opened so far. There is no closing destructor: on success the
// listeners pass to the client, so a failed attempt has to call closeAll itself.
struct Opened {
  std::vector<net::ListenerPtr> listeners;
  std::vector<dialer::Ptr> dialers;
  void closeAll() {
    for (auto& l : listeners) (void)l->Close();
  }
};

// A host that is empty or a name is no literal IP and is let through for both families, leaving
// the decision to the listen call. A literal IPv4 host skips the IPv6 networks, and the reverse.
bool hostAllows(std::string_view host, bool v6) {
  const auto ip = net::ParseIP(host);
  if (!ip) return true;
  return v6 ? !net::To4(*ip).has_value() : net::To4(*ip).has_value();
}

// An attempt is all or nothing: the first network that fails ends it. Networks that are disabled,
// unsupported or of the wrong family for the host are skipped without error, so a configuration
// that disables them all succeeds with no listeners.
Result<Opened> openListeners(const ClientConfig& cfg) {
  for (int attempt = 0;; ++attempt) {
    Opened o;
    // Replaced by the real port after each successful listen. With ListenPort 0 the first listener
    // may get 50123, and the networks after it then ask for 50123 instead of 0.
    int port = cfg.ListenPort;
    Error failed;
    for (const auto& n : allPeerNetworks()) {
      if ((n.Tcp && cfg.DisableTCP) || (n.Udp && cfg.DisableUTP)) continue;
      if ((n.Ipv4 && cfg.DisableIPv4) || (n.Ipv6 && cfg.DisableIPv6)) continue;
      if (n.Ipv6 && !net::ipv6Supported()) continue;
      const std::string network = std::string(n.Tcp ? "tcp" : "udp") + (n.Ipv4 ? "4" : "6");
      const std::string host = cfg.ListenHost ? cfg.ListenHost(network) : std::string();
      if (!hostAllows(host, n.Ipv6)) continue;
      const auto p = static_cast<std::uint16_t>(port);
      if (n.Tcp) {
        auto l = net::ListenTCP(network, host, p);
        if (!l) {
          failed = l.error();
          break;
        }
        o.listeners.push_back(*l);
        // One TcpDialer serves both address families, since it holds no socket. Looking at the
        // last dialer alone is enough while the TCP networks come one after another in the list;
        // uTP needs a dialer for each socket.
        if (o.dialers.empty() || o.dialers.back()->DialerNetwork() != "tcp") {
          o.dialers.push_back(std::make_shared<TcpDialer>());
        }
        port = addrPortOrZero(*(*l)->Addr());
      } else {
        auto s = utp::Socket::Listen(network, host, p);
        if (!s) {
          failed = s.error();
          break;
        }
        o.listeners.push_back(*s);
        o.dialers.push_back(std::make_shared<UtpDialer>(*s));
        port = addrPortOrZero(*(*s)->Addr());
      }
    }
    if (!failed) return o;
    // Must come before the next attempt, or the listeners of this one would stay open and keep
    // their ports.
    o.closeAll();
    // The port a first listener picked may be taken on another network: pick again.
    if (cfg.ListenPort != 0 || attempt + 1 >= ephemeralPortAttempts) {
      // A fixed port fails at once, since a retry would ask for the same number again. Port 0
      // gives up when attempt 9, the tenth, has failed, and reports the error of that last one.
      return std::unexpected(ostrim::Errorf("listening: %w", failed));
    }
  }
}

// A configured ID is used as it is: cut when too long, padded with zero bytes when short.
// Otherwise the Bep20 prefix comes first and random bytes fill the rest, so an 8-byte prefix
// leaves 12 random bytes of the 20.
types::PeerID makePeerID(const ClientConfig& cfg) {
  types::PeerID id{};
  if (!cfg.PeerID.empty()) {
    std::copy_n(cfg.PeerID.begin(), std::min(cfg.PeerID.size(), id.size()), id.begin());
    return id;
  }
  const std::size_t prefix = std::min(cfg.Bep20.size(), id.size());
  std::copy_n(cfg.Bep20.begin(), prefix, id.begin());
  std::random_device rd;
  for (std::size_t i = prefix; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(rd());
  return id;
}

// One DHT server per address family the client listens on. The listen port's UDP socket is
// uTP's, so the DHT takes that port only when it is free and else one of its own. A server that
// cannot be made leaves the client without it, not without the rest.
void addDhtServers(Client& cl) {
  const ClientConfig& cfg = *cl.config;
  for (const bool v6 : {false, true}) {
    if ((v6 && (cfg.DisableIPv6 || !net::ipv6Supported())) || (!v6 && cfg.DisableIPv4)) continue;
    const std::string network = v6 ? "udp6" : "udp4";
    const std::string host = cfg.ListenHost ? cfg.ListenHost(network) : std::string();
    if (!hostAllows(host, v6)) continue;
    auto sock = dht::UdpSocket::Listen(network, host, static_cast<std::uint16_t>(cl.LocalPort()));
    if (!sock) sock = dht::UdpSocket::Listen(network, host, 0);
    // A socket error is carried over into the server's result, so the one check below handles both
    // kinds of failure.
    auto s = sock ? cl.NewBrenvikDhtServer(*sock) : Result<std::shared_ptr<DhtServer>>(std::unexpected(sock.error()));
    if (!s) {
      cl.logger.Levelf(log::Level::Warning, "not starting %s DHT server: %v", network, s.error());
      continue;
    }
    cl.AddDhtServer(*s);
  }
}

}  // namespace

// A null configuration means the defaults. The two required fields are checked before anything is
// opened, so these errors leave nothing to undo.
Result<std::shared_ptr<Client>> Client::New(std::shared_ptr<const ClientConfig> cfg) {
  init();
  if (!cfg) cfg = NewDefaultClientConfig();
  if (!cfg->DialRateLimiter) return std::unexpected(ostrim::NewError("DialRateLimiter must be set"));
  if (!cfg->DhtStartingNodes) return std::unexpected(ostrim::NewError("DhtStartingNodes must be set"));
  auto cl = std::make_shared<Client>(cfg);
  // Has to precede initWebsocketTrackers, which copies the peer ID into the tracker clients'
  // settings.
  cl->peerID = makePeerID(*cfg);
  cl->initWebsocketTrackers();
  cl->defaultStorage = cfg->DefaultStorage ? cfg->DefaultStorage : storage::NewFile(cfg->DataDir);

  auto opened = openListeners(*cfg);
  if (!opened) return std::unexpected(opened.error());
  for (auto& d : opened->dialers) cl->AddDialer(d);
  for (auto& l : opened->listeners) {
    cl->onClose.push_back([l] { (void)l->Close(); });
    cl->AddListener(l);
  }
  if (!cfg->NoDHT) addDhtServers(*cl);

  if (!cfg->NoDefaultPortForwarding && cfg->PortForwarding) {
    std::vector<PortMapping> ports;
    // Port 0 means there is no local port to map, so the forwarder is not called.
    if (const int port = cl->LocalPort(); port != 0) {
      if (!cfg->DisableTCP) ports.push_back({"TCP", static_cast<std::uint16_t>(port)});
      if (!cfg->DisableUTP) ports.push_back({"UDP", static_cast<std::uint16_t>(port)});
    }
    if (!ports.empty()) {
      if (auto stop = cfg->PortForwarding(ports, cfg->UpnpID)) cl->onClose.push_back(std::move(stop));
    }
  }

  // Bars lapse by themselves; forgetting every count now and then also keeps the table small
  // when no torrent is added.
  Client* raw = cl.get();
  // The task takes a raw pointer because a shared one would keep the client alive as long as the
  // loop runs. The wait ends early, and the loop with it, once closed is set.
  cl->spawn([raw, interval = cfg->AcceptLimiterResetInterval] {
    while (!raw->closed.waitFor(interval)) {
      raw->lock();
      raw->acceptLimiter.clear();
      raw->unlock();
    }
  });
  return cl;
}

}  // namespace torrent
