/*
 * Runs the client's life cycle, works out which addresses it can be reached at, and reports its
 * statistics as numbers and as text. The constructor only fills in state; dialers and listeners
 * are added afterwards, and Close takes everything down in a fixed order that the destructor falls
 * back on. Torrents, ban lists and counters are shared under the client lock: the methods ending
 * in Locked expect the caller to hold it, while Stats and StatusText take the shared side and call
 * them.
 */
#include "torrent/client.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/format.h"
#include "torrent/log/cell.h"
#include "torrent/vars.h"

namespace torrent {

std::size_t IpPortHash::operator()(const IpPort& a) const noexcept {
  std::size_t h = std::hash<std::string>()(net::ipString(a.ip));
  // Multiplying by a large odd constant spreads the port over the high bits, so that addresses
  // differing only in port get well separated hashes.
  return h ^ (std::size_t{a.port} * 0x9e3779b97f4a7c15ull);
}

Client::Client(std::shared_ptr<const ClientConfig> cfg) : config(std::move(cfg)) {
  logger = config->Logger ? *config->Logger : log::Default().Get();
  ipBlockList = config->IPBlocklist;
  activeAnnounceLimiter.SlotsPerKey = 2;
  std::tie(lifeCtx, cancelLife) = ostrim::Context::WithCancel(ostrim::Context::Background());
}

Client::~Client() {
  if (!closed.isSet()) Close();
  // Repeated even after an explicit Close, so that a task spawned since then cannot outlive the
  // members it uses.
  tasks.JoinAll();
}

// Torrents and close actions are handled under the exclusive lock; all waiting happens after it is
// released, because a task that needs the lock to finish would otherwise never end. A second call
// returns an empty list.
std::vector<Error> Client::Close() {
  ostrim::WaitGroup wg;
  std::vector<Error> errs;
  lock();
  if (closed.isSet()) {
    unlock();
    return errs;
  }
  for (auto& [ih, t] : torrents) {
    if (Error err = t->close(wg)) errs.push_back(err);
  }
  for (auto it = onClose.rbegin(); it != onClose.rend(); ++it) (*it)();
  closed.set();
  unlock();
  closeWebtorrentGate();
  cancelLife();
  // Dials and handshakes still in progress are cut short before the joins below, which would
  // otherwise wait for them to end by themselves.
  cancelAttempts(nullptr);
  // Comes after closed is set, so that a woken waiter finds the signal when it checks again.
  event.notify_all();
  wg.wait();
  // Every task notices the closed signal (listeners were closed by the close actions).
  tasks.JoinAll();
  return errs;
}

void Client::AddDialer(dialer::Ptr d) {
  lock();
  dialers.push_back(std::move(d));
  // Torrents may have peers waiting that the new dialer can reach, so each tries again at once.
  for (const auto& [ih, t] : torrents) t->openNewConns();
  unlock();
}

void Client::AddListener(net::ListenerPtr l) {
  listeners.push_back(l);
  // Without accepting, the listener still counts for LocalPort and for the public address lookups.
  if (config->AcceptPeerConnections) {
    spawn([this, l] { acceptConnections(l); });
  }
}

std::vector<std::string> Client::BadPeerIPs() {
  SharedClientLock lock(_mu);
  std::vector<std::string> out;
  if (badPeerIPs) out.assign(badPeerIPs->begin(), badPeerIPs->end());
  return out;
}

int Client::LocalPort() const {
  for (const auto& l : listeners) {
    const auto addr = l->Addr();
    if (!addr) continue;
    if (const int port = addrPortOrZero(*addr); port != 0) return port;
  }
  return 0;
}

std::string Client::String() const { return ostrim::Sprintf("<%s %p>", goTypeName(), static_cast<const void*>(this)); }

std::shared_ptr<Torrent> Client::Torrent_(const infohash::T& ih) {
  SharedClientLock lock(_mu);
  const auto it = torrents.find(ih);
  // The shared pointer keeps the torrent alive for the caller after the lock is released, even if
  // it is dropped meanwhile.
  return it == torrents.end() ? nullptr : it->second;
}

std::vector<net::AddrPtr> Client::ListenAddrs() {
  lock();
  std::vector<net::AddrPtr> out;
  // Keeps one entry per listener, in order, including a null address, which LocalPort skips.
  for (const auto& l : listeners) out.push_back(l->Addr());
  unlock();
  return out;
}

std::vector<IP> Client::PublicIPs() const {
  std::vector<IP> out;
  if (config->PublicIp4) out.push_back(*config->PublicIp4);
  if (config->PublicIp6) out.push_back(*config->PublicIp6);
  return out;
}

// With no block list, nothing is blocked.
bool Client::ipIsBlocked(const IP& ip) const { return ipBlockList && ipBlockList->Lookup(ip).has_value(); }

net::ListenerPtr Client::findListener(const std::function<bool(const net::Listener&)>& f) const {
  for (const auto& l : listeners) {
    if (f(*l)) return l;
  }
  return nullptr;
}

OptIP Client::findListenerIp(const std::function<bool(const IP&)>& f) const {
  for (const auto& l : listeners) {
    const auto addr = l->Addr();
    const OptIP ip = addrIpOrNil(addr.get());
    if (ip && f(*ip)) return ip;
  }
  return std::nullopt;
}

// Answers in the peer's own address family: the configured public IP if there is one, else the
// first listener IP of that family, else nothing.
OptIP Client::publicIp(const IP& peer) const {
  if (net::To4(peer)) {
    if (config->PublicIp4) return config->PublicIp4;
    return findListenerIp([](const IP& ip) { return net::To4(ip).has_value(); });
  }
  if (config->PublicIp6) return config->PublicIp6;
  return findListenerIp([](const IP& ip) { return !net::To4(ip).has_value(); });
}

IpPort Client::publicAddr(const IP& peer) const {
  const OptIP ip = publicIp(peer);
  // With no known IP the result holds a default IP, and with no listening port it holds port 0;
  // callers get no separate failure signal.
  return IpPort{ip.value_or(IP()), static_cast<std::uint16_t>(LocalPort())};
}

ClientStats Client::statsLocked() const {
  ClientStats s;
  s.ConnStats_ = connStats.Copy();
  s.ActiveHalfOpenAttempts = numHalfOpen;
  // The sets are optional, and an absent one counts as zero.
  auto size = [](const ipPortSet& set) { return set ? static_cast<int>(set->size()) : 0; };
  s.NumPeersUndialableWithoutHolepunch = size(undialableWithoutHolepunch);
  s.NumPeersUndialableWithoutHolepunchDialedAfterHolepunchConnect =
      size(undialableWithoutHolepunchDialedAfterHolepunchConnect);
  s.NumPeersDialableOnlyAfterHolepunch = size(dialableOnlyAfterHolepunch);
  s.NumPeersDialedSuccessfullyAfterHolepunchConnect = size(dialedSuccessfullyAfterHolepunchConnect);
  s.NumPeersProbablyOnlyConnectedDueToHolepunch = size(probablyOnlyConnectedDueToHolepunch);
  return s;
}

ClientStats Client::Stats() {
  SharedClientLock lock(_mu);
  return statsLocked();
}

std::int32_t announceKey(const PeerID& id) {
  // Each byte is widened to unsigned before shifting, so a high first byte does not overflow a
  // signed int. Bytes ff ff ff fe give fffffffe, which is -2.
  const std::uint32_t u = (std::uint32_t{id[16]} << 24) | (std::uint32_t{id[17]} << 16) |
                          (std::uint32_t{id[18]} << 8) | id[19];
  return static_cast<std::int32_t>(u);
}

std::string humanBytes(std::uint64_t n) {
  // Also keeps zero away from the logarithm below.
  if (n < 10) return ostrim::Sprintf("%d B", n);
  static constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  const double x = static_cast<double>(n);
  // e is the power of 1000 that fits: 1234567 gives e = 2, then 12.3 + 0.5 floors to 12, v is 1.2
  // and the text is "1.2 MB". 45200 gives v = 45.2 and prints as "45 kB". The largest 64-bit
  // count, about 1.8e19, gives e = 6, the last unit in the table.
  const int e = static_cast<int>(std::floor(std::log(x) / std::log(1000.0)));
  const double v = std::floor(x / std::pow(1000.0, e) * 10 + 0.5) / 10;
  return ostrim::Sprintf(v < 10 ? "%.1f %s" : "%.0f %s", v, units[e]);
}

namespace {

void dumpClientStats(std::string& out, const ClientStats& s) {
  out += "ClientStats:\n  ConnStats:\n";
  s.ConnStats_.forEach([&](std::string_view name, const Count& c) {
    out += ostrim::Sprintf("    %s: %d\n", name, c.Int64());
  });
  out += ostrim::Sprintf("  ActiveHalfOpenAttempts: %d\n", s.ActiveHalfOpenAttempts);
  out += ostrim::Sprintf("  NumPeersUndialableWithoutHolepunch: %d\n", s.NumPeersUndialableWithoutHolepunch);
  out += ostrim::Sprintf("  NumPeersUndialableWithoutHolepunchDialedAfterHolepunchConnect: %d\n",
                         s.NumPeersUndialableWithoutHolepunchDialedAfterHolepunchConnect);
  out += ostrim::Sprintf("  NumPeersDialableOnlyAfterHolepunch: %d\n", s.NumPeersDialableOnlyAfterHolepunch);
  out += ostrim::Sprintf("  NumPeersDialedSuccessfullyAfterHolepunchConnect: %d\n",
                         s.NumPeersDialedSuccessfullyAfterHolepunchConnect);
  out += ostrim::Sprintf("  NumPeersProbablyOnlyConnectedDueToHolepunch: %d\n",
                         s.NumPeersProbablyOnlyConnectedDueToHolepunch);
}

}  // namespace

void Client::writeStatusLocked(std::string& out) {
  out += ostrim::Sprintf("Listen port: %d\n", LocalPort());
  out += ostrim::Sprintf("Peer ID: %+q\n", std::string(peerID.begin(), peerID.end()));
  out += ostrim::Sprintf("Extension bits: %v\n", config->Extensions.String());
  out += ostrim::Sprintf("Announce key: %x\n", announceKey(peerID));
  out += ostrim::Sprintf("Banned IPs: %d\n", badPeerIPs ? badPeerIPs->size() : 0);
  for (const auto& s : dhtServers) {
    const auto addr = s->Addr();
    out += ostrim::Sprintf("%s DHT server at %s:\n", addr ? addr->Network() : "", addr ? addr->String() : "");
    const auto id = s->ID();
    out += ostrim::Sprintf(" ID: %x\n", std::string(id.begin(), id.end()));
    out += s->Stats();
    // Ends the server's own text with a newline so that the next section starts on a fresh line.
    if (!out.ends_with('\n')) out += '\n';
  }
  // Uses statsLocked because the caller already holds the lock that Stats would take again.
  dumpClientStats(out, statsLocked());
  out += ostrim::Sprintf("# Torrents: %d\n", torrents.size());
  out += "\n";
  // The map is ordered by info hash, ascending as 20-byte strings.
  for (const auto& [ih, t] : torrents) {
    const std::string name = t->Name();
    out += name.empty() ? "<unknown name>" : name;
    out += "\n";
    if (t->haveInfo()) {
      const auto length = t->length();
      // An empty torrent counts as complete, which also avoids dividing by zero. With 25 of 100
      // bytes left, done is 75.
      const double done = length == 0 ? 100 : 100 * (1 - static_cast<double>(t->bytesLeft()) / static_cast<double>(length));
      out += ostrim::Sprintf("%f%% of %d bytes (%s)", done, length, humanBytes(static_cast<std::uint64_t>(length)));
    } else {
      out += "<missing metainfo>";
    }
    out += "\n";
    t->writeStatus(out);
    out += "\n";
  }
}

std::string Client::StatusText() {
  SharedClientLock lock(_mu);
  std::string out;
  writeStatusLocked(out);
  return out;
}

void Client::WriteStatus(io::Writer& w) {
  // Written out once the lock is released: a slow reader of the text must not hold up the engine.
  const std::string out = StatusText();
  const auto* p = reinterpret_cast<const std::uint8_t*>(out.data());
  (void)w.Write(std::span<const std::uint8_t>(p, out.size()));
}

}  // namespace torrent
