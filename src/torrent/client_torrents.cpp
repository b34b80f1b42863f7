/*
 * Adds, lists, awaits and drops torrents, and takes in DHT nodes and banned IPs. Adding ends in
 * AddTorrentOpt, which under the client lock either finds the torrent by infohash or registers a
 * new one; magnet links and metainfo first become a spec, whose remaining fields AddTorrentSpec
 * merges in afterwards. WaitAll sleeps on the client's event and looks at the torrents again at
 * each wake-up. The functions that use the torrent table or the ban list without locking, such as
 * dropTorrent and banPeerIP, rely on the caller to hold the lock.
 */
#include <cstdlib>

#include "base/format.h"
#include "torrent/client.h"
#include "torrent/peer_conn.h"

namespace torrent {

// Only builds the torrent; AddTorrentOpt puts it in the table. Without storage of its own it uses
// the client's default.
std::shared_ptr<Torrent> Client::newTorrentOpt(const AddTorrentOpts& opts) {
  auto t = std::make_shared<Torrent>(this, opts.InfoHash);
  t->storageOpener = opts.Storage ? opts.Storage : defaultStorage;
  t->setChunkSize(opts.ChunkSize);
  return t;
}

std::pair<std::shared_ptr<Torrent>, bool> Client::AddTorrentInfoHash(const infohash::T& ih) {
  return AddTorrentOpt(AddTorrentOpts{ih, nullptr, 0, std::nullopt});
}

std::pair<std::shared_ptr<Torrent>, bool> Client::AddTorrentInfoHashWithStorage(
    const infohash::T& ih, std::shared_ptr<storage::ClientImpl> s) {
  return AddTorrentOpt(AddTorrentOpts{ih, std::move(s), 0, std::nullopt});
}

// For an infohash already in the table the existing torrent comes back with false, and the
// storage, chunk size and info bytes in opts are ignored.
std::pair<std::shared_ptr<Torrent>, bool> Client::AddTorrentOpt(const AddTorrentOpts& opts) {
  std::lock_guard lock(_mu);
  if (const auto it = torrents.find(opts.InfoHash); it != torrents.end()) return {it->second, false};
  auto t = newTorrentOpt(opts);
  if (config->PeriodicallyAnnounceTorrentsToDht) {
    // Each task captures the torrent by shared pointer, so it stays alive while its announcer
    // runs, even after it leaves the table.
    for (const auto& s : dhtServers) spawn([t, s] { t->dhtAnnouncer(s); });
  }
  torrents.emplace(opts.InfoHash, t);
  // Bytes that do not install leave the torrent without info, to be had from elsewhere.
  if (opts.InfoBytes) (void)t->setInfoBytesLocked(*opts.InfoBytes);
  acceptLimiter.clear();
  t->updateWantPeersEvent();
  // Wakes WaitAll, whose answer depends on the whole set of torrents.
  event.notify_all();
  return {t, true};
}

// AddTorrentOpt has released the client lock by the time the spec is merged. When the merge fails,
// only a torrent added by this call is dropped; one that was there before stays. The torrent is
// returned beside the error in both cases.
Client::AddedTorrent Client::AddTorrentSpec(const TorrentSpec& spec) {
  auto [t, isNew] = AddTorrentOpt(AddTorrentOpts{spec.InfoHash, spec.Storage, spec.ChunkSize, std::nullopt});
  TorrentSpec merged = spec;
  // A new torrent already got its chunk size from AddTorrentOpt; an existing one can get it only
  // through the merge.
  if (isNew) merged.ChunkSize = 0;
  Error err = t->MergeSpec(merged);
  if (err && isNew) t->Drop();
  return {t, isNew, err};
}

// The torrent is null only when the link does not parse; a merge error comes with a torrent.
std::pair<std::shared_ptr<Torrent>, Error> Client::AddMagnet(std::string_view uri) {
  auto spec = TorrentSpecFromMagnetUri(uri);
  if (!spec) return {nullptr, spec.error()};
  auto added = AddTorrentSpec(*spec);
  return {added.t, added.err};
}

std::pair<std::shared_ptr<Torrent>, Error> Client::AddTorrent(const metainfo::MetaInfo& mi) {
  auto [spec, err] = TorrentSpecFromMetaInfoErr(mi);
  if (err) return {nullptr, err};
  auto added = AddTorrentSpec(spec);
  return {added.t, added.err};
}

std::pair<std::shared_ptr<Torrent>, Error> Client::AddTorrentFromFile(const std::string& path) {
  auto mi = metainfo::LoadFromFile(path);
  if (!mi) return {nullptr, mi.error()};
  return AddTorrent(*mi);
}

// Returns a copy of the list, so the caller can walk it without the lock while torrents come and
// go.
std::vector<std::shared_ptr<Torrent>> Client::Torrents() {
  SharedClientLock lock(_mu);
  std::vector<std::shared_ptr<Torrent>> out;
  out.reserve(torrents.size());
  for (const auto& [ih, t] : torrents) out.push_back(t);
  return out;
}

// True when there are no torrents. One still without info counts as incomplete, as its pieces are
// not known yet. The caller holds the lock.
bool Client::allTorrentsCompleted() const {
  for (const auto& [ih, t] : torrents) {
    if (!t->haveInfo() || !t->haveAllPieces()) return false;
  }
  return true;
}

// Completion is tested before closing, so a client closed with everything complete still gives
// true. The wait releases the exclusive lock, which also runs the queued actions.
bool Client::WaitAll() {
  std::unique_lock lock(_mu);
  for (;;) {
    if (allTorrentsCompleted()) return true;
    if (closed.isSet()) return false;
    event.wait(lock);
  }
}

namespace {

// Go's strconv base prefixes: 0x, 0o, 0b and a leading 0 for octal.
int parsePort(const std::string& s) {
  // Gives -1 for text that is no number. "6881" and "0x1AE1" both give 6881, "010" gives 8, and
  // "08" fails because 8 is not an octal digit.
  if (s.empty()) return -1;
  std::string_view v = s;
  bool negative = false;
  if (v[0] == '+' || v[0] == '-') {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  // A prefix counts only with something after it: a bare "0x" falls to the octal rule and fails on
  // the x, while a lone "0" stays decimal and gives 0.
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) base = 16, v.remove_prefix(2);
  else if (v.size() > 2 && v[0] == '0' && (v[1] == 'o' || v[1] == 'O')) base = 8, v.remove_prefix(2);
  else if (v.size() > 2 && v[0] == '0' && (v[1] == 'b' || v[1] == 'B')) base = 2, v.remove_prefix(2);
  else if (v.size() > 1 && v[0] == '0') base = 8, v.remove_prefix(1);
  if (v.empty()) return -1;
  long long n = 0;
  for (const char c : v) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0 || d >= base) return -1;
    n = n * base + d;
    // Checked at each digit so that n cannot overflow. Exactly 2^31 passes here because its
    // negative fits an int; the positive value is refused by the range test after the loop.
    if (n > (1LL << 31)) return -1;
  }
  const long long signedN = negative ? -n : n;
  if (signedN > std::numeric_limits<int>::max() || signedN < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(signedN);
}

// Text without a port keeps its host and gets port 0. Other malformed text gives an empty host,
// which AddDhtNodes then turns away as a bad IP.
std::pair<std::string, int> splitDhtNode(const std::string& text) {
  if (const auto hp = net::SplitHostPort(text)) return {hp->host, parsePort(hp->port)};
  const bool missingPort = text.find(':') == std::string::npos ||
                           (text.starts_with('[') && text.find(']') == text.size() - 1);
  return {missingPort ? text : std::string(), 0};
}

}  // namespace

// A bad entry is logged and skipped without stopping the rest. An accepted node is offered to each
// DHT server in 16-byte form, whatever the family of its address.
void Client::AddDhtNodes(const std::vector<std::string>& nodes) {
  for (const auto& n : nodes) {
    const auto [host, port] = splitDhtNode(n);
    const auto ip = net::ParseIP(host);
    if (!ip) {
      logger.Printf("won't add DHT node with bad IP: %q", host);
      continue;
    }
    for (const auto& s : dhtServers) (void)s->AddNode(KrpcNodeAddr{net::IP(net::To16(*ip)), port});
  }
}

// The torrent leaves the table even when closing it reports an error, which is then passed on.
Error Client::dropTorrent(const infohash::T& ih, ostrim::WaitGroup& wg) {
  const auto it = torrents.find(ih);
  if (it == torrents.end()) return ostrim::NewError("no such torrent");
  Error err = it->second->close(wg);
  torrents.erase(it);
  return err;
}

// The ban is recorded by the IP's text form, and peers already connected from that IP are dropped
// in all torrents. Peers with no known remote IP are passed over.
void Client::banPeerIP(const IP& ip) {
  const std::string key = net::ipString(ip);
  if (!badPeerIPs) badPeerIPs.emplace();
  badPeerIPs->insert(key);
  for (const auto& [ih, t] : torrents) {
    for (const auto& p : t->peerRefs()) {
      const OptIP remote = p->remoteIp();
      if (!remote || !net::ipEqual(*remote, ip)) continue;
      t->logger.Levelf(log::Level::Warning, "dropping peer %v with banned ip %v", p->String(), key);
      p->drop();
    }
  }
}

// An address that cannot be read as IP and port is not held against the peer, but one that reads
// as such and lacks the IP is bad.
bool Client::badPeerAddr(const PeerRemoteAddr& addr) const {
  const auto ipPort = tryIpPortFromNetAddr(addr);
  if (!ipPort) return false;
  if (!ipPort->ip) return true;
  return badPeerIPPort(*ipPort->ip, ipPort->port);
}

}  // namespace torrent
