// The client's DHT servers: a node of our own on a UDP socket, configured from the client, seen by
// the rest of the engine through DhtServer.

#include "base/format.h"
#include "torrent/client.h"
#include "torrent/dht/server.h"

namespace torrent {
namespace {

dht::Id toId(const infohash::T& ih) {
  dht::Id id;
  std::copy(ih.begin(), ih.end(), id.begin());
  return id;
}

class dhtAnnounce final : public DhtAnnounce {
 public:
  explicit dhtAnnounce(std::shared_ptr<dht::Announce> a) : a_(std::move(a)) {}
  void Close() override { a_->Close(); }
  std::vector<IpPort> Peers() override {
    std::vector<IpPort> out;
    for (const auto& p : a_->Peers()) out.push_back(IpPort{p.ip, p.port});
    return out;
  }

 private:
  std::shared_ptr<dht::Announce> a_;
};

class brenvikDhtServer final : public DhtServer {
 public:
  explicit brenvikDhtServer(std::shared_ptr<dht::Server> s) : s_(std::move(s)) {}
  Error AddNode(const KrpcNodeAddr& ni) override {
    if (ni.port <= 0 || ni.port > 0xffff) return ostrim::Errorf("dht: bad node port %d", ni.port);
    return s_->AddNode(dht::NodeAddr{ni.ip, static_cast<std::uint16_t>(ni.port)});
  }
  net::AddrPtr Addr() const override { return s_->Addr(); }
  Result<std::shared_ptr<DhtAnnounce>> Announce(const infohash::T& hash, int port, bool impliedPort) override {
    // Our node has a UDP socket of its own, so the source port of its packets is the peer port
    // only when the two happen to agree; otherwise the port goes explicitly.
    const auto own = s_->Addr()->ipPort();
    const bool implied = impliedPort && own && own->second == port;
    auto a = s_->AnnounceTraversal(toId(hash), port, implied);
    if (!a) return std::unexpected(a.error());
    return std::shared_ptr<DhtAnnounce>(std::make_shared<dhtAnnounce>(*a));
  }
  std::array<std::uint8_t, 20> ID() const override { return s_->ID(); }
  void Ping(const IpPort& addr) override { s_->Ping(dht::NodeAddr{addr.ip, addr.port}); }
  std::string Stats() const override {
    std::string out;
    s_->WriteStatus(out);
    return out;
  }
  void WriteStatus(std::string& out) const override { s_->WriteStatus(out); }

 private:
  std::shared_ptr<dht::Server> s_;
};

}  // namespace

Result<std::shared_ptr<DhtServer>> Client::NewBrenvikDhtServer(std::shared_ptr<dht::UdpSocket> conn) {
  const auto local = conn->Addr();
  dht::ServerConfig sc;
  sc.Logger = logger.WithNames("dht", local->String());
  sc.IPBlocklist = ipBlockList;
  sc.Conn = conn;
  sc.OnAnnouncePeer = [this](const dht::Id& ih, const IP& ip, int port, bool portOk) {
    infohash::T h;
    std::copy(ih.begin(), ih.end(), h.begin());
    onDHTAnnouncePeer(h, ip, port, portOk);
  };
  const bool v6 = connIsIpv6(local.get());
  sc.PublicIP = v6 && config->PublicIp6 ? config->PublicIp6 : config->PublicIp4;
  if (sc.PublicIP && connIsIpv6(local.get()) != !net::To4(*sc.PublicIP).has_value()) sc.PublicIP.reset();
  const auto starting = config->DhtStartingNodes(v6 ? "udp6" : "udp4");
  sc.StartingNodes = [starting]() -> Result<std::vector<dht::NodeAddr>> {
    if (!starting) return std::vector<dht::NodeAddr>{};
    auto got = starting();
    if (!got) return std::unexpected(got.error());
    std::vector<dht::NodeAddr> out;
    for (const auto& n : *got) {
      if (n.port > 0 && n.port <= 0xffff) out.push_back(dht::NodeAddr{n.ip, static_cast<std::uint16_t>(n.port)});
    }
    return out;
  };
  if (config->DHTOnQuery) sc.OnQuery = config->DHTOnQuery;
  if (config->ConfigureBrenvikDhtServer) config->ConfigureBrenvikDhtServer(sc);
  auto s = dht::Server::New(std::move(sc));
  if (!s) return std::unexpected(s.error());
  // Close actions run under the client lock, which the server's announce hook may be waiting
  // for: they only stop the server, and a task of the client waits for its thread.
  onClose.push_back([s = *s] { s->Shutdown(); });
  spawn([this, s = *s] {
    closed.wait();
    s->Close();
  });
  return std::shared_ptr<DhtServer>(std::make_shared<brenvikDhtServer>(*s));
}

void Client::onDHTAnnouncePeer(const infohash::T& ih, const IP& ip, int port, bool) {
  std::lock_guard lock(_mu);
  const auto it = torrents.find(ih);
  if (it == torrents.end()) return;
  PeerInfo pi;
  pi.Addr = std::make_shared<ipPortAddr>(ip, port);
  pi.Source = "Ha";
  it->second->addPeers({pi});
}

}  // namespace torrent
