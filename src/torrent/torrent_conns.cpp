// A torrent's candidate peers, its outgoing attempts within the half-open limits, the admission of
// handshaken connections, and the choice of the worst connection to give up when full.

#include <algorithm>
#include <random>

#include "base/fatal.h"
#include "base/format.h"
#include "torrent/client.h"
#include "torrent/peer_conn.h"
#include "torrent/vars.h"

namespace torrent {

namespace {

// FNV-1a over the bytes, with the starting value altered by a seed, then a shift-multiply-shift
// finish so that high bits also affect low ones. The result only breaks ties between peers of
// equal trust and priority.
std::int64_t addrHash(const std::string& s) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ addrHashSeed();
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<std::int64_t>(h);
}

class textAddr final : public net::TextAddr {
 public:
  explicit textAddr(std::string s) : s_(std::move(s)) {}
  std::string String() const override { return s_; }

 private:
  std::string s_;
};

}  // namespace

bool PeerInfo::equal(const PeerInfo& o) const {
  return Id == o.Id && addrString() == o.addrString() && Source == o.Source &&
         SupportsEncryption == o.SupportsEncryption && PexPeerFlags == o.PexPeerFlags && Trusted == o.Trusted;
}

// Ascending order puts untrusted, low-priority peers first, so DeleteMin discards those and PopMax
// takes trusted ones. Two items are the same entry when trust, priority and address hash all
// match, so one address can be held twice, once trusted and once not.
bool prioritizedPeersItem::operator<(const prioritizedPeersItem& o) const {
  if (p.Trusted != o.p.Trusted) return o.p.Trusted;
  if (prio != o.prio) return prio < o.prio;
  return addrHash < o.addrHash;
}

std::optional<PeerInfo> prioritizedPeers::AddReturningReplacedPeer(const PeerInfo& p) {
  // The priority is worked out once, here, and stored with the item; without a getPrio function
  // every peer gets 0 and the hash decides.
  prioritizedPeersItem item{getPrio ? getPrio(p) : 0, addrHash(p.addrString()), p};
  std::optional<PeerInfo> replaced;
  if (const auto it = om_.find(item); it != om_.end()) {
    replaced = it->p;
    // The old item must go first, because inserting does not overwrite an equivalent element and
    // newer details for the same address would be lost.
    om_.erase(it);
  }
  om_.insert(std::move(item));
  return replaced;
}

std::optional<prioritizedPeersItem> prioritizedPeers::DeleteMin() {
  if (om_.empty()) return std::nullopt;
  auto item = *om_.begin();
  om_.erase(om_.begin());
  return item;
}

// Unlike DeleteMin, which returns nothing on an empty reserve, this is fatal; callers must check
// Len() first, as openNewConns does.
PeerInfo prioritizedPeers::PopMax() {
  if (om_.empty()) ostrim::fatal("PopMax of an empty reserve");
  auto it = std::prev(om_.end());
  PeerInfo p = it->p;
  om_.erase(it);
  return p;
}

void prioritizedPeers::Each(const std::function<void(const PeerInfo&)>& f) const {
  for (const auto& item : om_) f(item.p);
}

void Torrent::addPeer(const StringAddr& a, bool trusted) {
  PeerInfo p;
  p.Addr = std::make_shared<textAddr>(a.s);
  p.Source = "M";
  p.Trusted = trusted;
  addPeer(p);
}

// Expects the client's lock to be held, as AddPeers does. Returns true if the peer was new or its
// details changed, even if it is dialled or discarded before the call ends; false if the torrent
// is closed, the address is bad or an identical entry was present.
bool Torrent::addPeer(const PeerInfo& p) {
  torrentVars().Add(ostrim::Sprintf("peers added by source %q", p.Source), 1);
  if (closed.isSet()) return false;
  if (p.Addr) {
    // An address that yields no IP skips this check and is still added.
    if (const auto ipPort = tryIpPortFromNetAddr(*p.Addr); ipPort && ipPort->ip) {
      if (cl->badPeerIPPort(*ipPort->ip, ipPort->port)) {
        torrentVars().Add("peers not added because of bad addr", 1);
        return false;
      }
    }
  }
  // Set on first use, before the first insertion. A peer whose address cannot be parsed, or for
  // which no priority can be computed, ranks at 0.
  if (!peers.getPrio) {
    peers.getPrio = [this](const PeerInfo& pi) -> std::uint32_t {
      if (!pi.Addr) return 0;
      const auto a = addrPortFromPeerRemoteAddr(*pi.Addr);
      if (!a) return 0;
      const auto prio = bep40Priority(*a, cl->publicAddr(a->ip));
      return prio ? *prio : 0;
    };
  }
  bool added = true;
  if (const auto replaced = peers.AddReturningReplacedPeer(p)) {
    torrentVars().Add("peers replaced", 1);
    added = !replaced->equal(p);
    if (added) logger.Levelf(log::Level::Debug, "added %v replacing %v", p.addrString(), replaced->addrString());
  }
  // Dialling comes before trimming, so the best candidates leave the reserve first. With a
  // high-water mark of 50 and 51 peers, one dial means nothing is discarded.
  openNewConns();
  while (peers.Len() > cl->config->TorrentPeersHighWater) {
    (void)peers.DeleteMin();
    torrentVars().Add("excess reserve peers discarded", 1);
  }
  return added;
}

int Torrent::addPeers(const std::vector<PeerInfo>& ps) {
  int n = 0;
  for (const auto& p : ps) n += addPeer(p) ? 1 : 0;
  return n;
}

int Torrent::AddPeers(const std::vector<PeerInfo>& ps) {
  std::lock_guard lock(cl->_mu);
  return addPeers(ps);
}

int Torrent::AddClientPeer(Client& other) {
  // The other client's lock is taken and let go first: two client locks are never held at once.
  std::vector<PeerInfo> ps;
  for (const auto& a : other.ListenAddrs()) {
    if (!a) continue;
    PeerInfo p;
    p.Addr = a;
    // Trust lets the peer past the badPeerAddr test in initiateConn, but not past the
    // badPeerIPPort test in addPeer.
    p.Trusted = true;
    ps.push_back(std::move(p));
  }
  return AddPeers(ps);
}

std::vector<PeerConnPtr> Torrent::PeerConns() {
  SharedClientLock lock(cl->_mu);
  return {conns.begin(), conns.end()};
}

std::vector<std::shared_ptr<Peer>> Torrent::WebseedPeerConns() {
  SharedClientLock lock(cl->_mu);
  std::vector<std::shared_ptr<Peer>> out;
  out.reserve(webSeeds.size());
  for (const auto& [url, ws] : webSeeds) out.push_back(ws);
  return out;
}

// Joins the reserve, the attempts in progress and the connections without removing duplicates, so
// one address can appear more than once.
std::vector<PeerInfo> Torrent::KnownSwarm() {
  SharedClientLock lock(cl->_mu);
  std::vector<PeerInfo> out;
  peers.Each([&](const PeerInfo& p) { out.push_back(p); });
  for (const auto& [addr, attempts] : halfOpen) {
    for (const auto& [key, p] : attempts) out.push_back(*p);
  }
  for (const auto& c : conns) {
    PeerInfo p;
    p.Id = c->PeerID;
    p.Addr = c->RemoteAddr;
    p.Source = c->Discovery;
    p.SupportsEncryption = c->headerEncrypted;
    out.push_back(std::move(p));
  }
  return out;
}

// Free slots plus an allowance, capped by the configuration. With m = 50, 40 connections and 35 of
// them incoming, it is max(5, 35 - 25) + 10 = 20. When full the allowance is still at least 5,
// which leaves room to dial replacements.
int Torrent::maxHalfOpen() const {
  const int m = maxEstablishedConns;
  const int c = static_cast<int>(conns.size());
  int incoming = 0;
  for (const auto& pc : conns) incoming += pc->Discovery == "I" ? 1 : 0;
  return std::min(std::max(5, incoming - m / 2) + (m - c), cl->config->HalfOpenConnsPerTorrent);
}

int Torrent::openNewConns() {
  int n = 0;
  // Limits are tested again on each pass because initiateConn raises the half-open counts. A
  // popped peer does not return to the reserve even if initiateConn turns it down, and n counts it
  // all the same.
  while (peers.Len() > 0) {
    if (!wantOutgoingConns()) break;
    if (numHalfOpenAddrs() >= maxHalfOpen()) break;
    if (cl->dialers.empty()) break;
    if (cl->numHalfOpen >= cl->config->TotalHalfOpenConns) break;
    outgoingConnOpts opts;
    opts.peerInfo = peers.PopMax();
    opts.t = shared_from_this();
    opts.policy = cl->config->HeaderObfuscationPolicy_;
    cl->initiateConn(opts, false);
    ++n;
  }
  updateWantPeersEvent();
  return n;
}

void Client::initiateConn(const outgoingConnOpts& opts, bool ignoreLimits) {
  Torrent& t = *opts.t;
  const PeerInfo& p = opts.peerInfo;
  // A peer with this client's own ID is the client itself, so it is not dialled.
  if (p.Id == peerID || !p.Addr) return;
  if (badPeerAddr(*p.Addr) && !p.Trusted) return;
  const std::string addr = p.addrString();
  // With ignoreLimits, a second attempt to an address already being dialled may run beside the
  // first.
  if (!ignoreLimits && t.halfOpen.contains(addr)) return;
  if (t.hasPeerConnForAddr(*p.Addr)) return;
  // The pointer, not the address, identifies this attempt, which keeps parallel attempts to one
  // address apart.
  auto key = std::make_shared<const PeerInfo>(p);
  // Registered before the task starts, so the next limit check in openNewConns already sees it.
  t.addHalfOpen(addr, key);
  // opts is captured by value: t and p refer into the caller's object, which may be gone when the
  // task runs, and the copy keeps the torrent alive.
  spawn([this, opts, key] { outgoingConnection(opts, key); });
}

void Torrent::addHalfOpen(const std::string& addr, const std::shared_ptr<const PeerInfo>& key) {
  auto& inner = halfOpen[addr];
  if (inner.contains(key.get())) ostrim::fatal("should be unique");
  inner.emplace(key.get(), key);
  // Counts attempts over the whole client: two attempts to one address add 2 here but share one
  // entry in halfOpen.
  ++cl->numHalfOpen;
}

bool Torrent::hasPeerConnForAddr(const PeerRemoteAddr& addr) const {
  const std::string s = addr.String();
  return std::any_of(conns.begin(), conns.end(),
                     [&](const auto& c) { return c->RemoteAddr && c->RemoteAddr->String() == s; });
}

// Shortens the timeout as the reserve grows, down to the configured minimum. With h = 25, an empty
// reserve divides by 1 and 50 waiting peers by (50 + 25) / 25 = 3. The floor of 1 on h prevents
// division by zero.
std::chrono::nanoseconds Torrent::dialTimeout() const {
  const auto& cfg = *cl->config;
  const int h = std::max(1, cfg.HalfOpenConnsPerTorrent);
  const int q = peers.Len();
  const auto d = cfg.NominalDialTimeout / ((q + h) / h);
  return std::max(d, cfg.MinDialTimeout);
}

// Takes the lock itself, for callers that do not hold it; dialTimeout is for those that do.
std::chrono::nanoseconds Torrent::getDialTimeoutUnlocked() {
  SharedClientLock lock(cl->_mu);
  return dialTimeout();
}

// Without the info the piece set says nothing yet, so peers are still needed to supply the
// metadata.
bool Torrent::needData() const {
  if (closed.isSet()) return false;
  return !haveInfo() || !_pendingPieces.IsEmpty();
}

bool Torrent::newConnsAllowed() const {
  if (!networkingEnabled || closed.isSet()) return false;
  return needData() || (seeding() && haveInfo() && numPiecesCompleted() > 0);
}

// Looks for a free slot only; wantOutgoingConns and wantIncomingConns also accept when a full
// torrent has a connection worth replacing.
bool Torrent::wantAnyConns() const {
  return newConnsAllowed() && static_cast<int>(conns.size()) < maxEstablishedConns;
}

namespace {

// Returns the outgoing count first, then the incoming count.
std::pair<int, int> directions(const std::set<std::shared_ptr<PeerConn>>& conns) {
  int out = 0;
  for (const auto& c : conns) out += c->outgoing ? 1 : 0;
  return {out, static_cast<int>(conns.size()) - out};
}

}  // namespace

bool Torrent::wantOutgoingConns() const {
  if (!newConnsAllowed()) return false;
  if (static_cast<int>(conns.size()) < maxEstablishedConns) return true;
  const auto [o, n] = directions(conns);
  // Incoming connections become replaceable once they lead by 2: at 24 out and 26 in, one swap
  // gives 25 and 25. At a lead of 1 a swap would only reverse the imbalance.
  return worstBadConn({n - o >= 2, false}) != nullptr;
}

bool Torrent::wantIncomingConns() const {
  if (!newConnsAllowed()) return false;
  if (static_cast<int>(conns.size()) < maxEstablishedConns) return true;
  const auto [o, n] = directions(conns);
  return worstBadConn({false, o - n >= 2}) != nullptr;
}

Error Torrent::addPeerConn(const PeerConnPtr& c) {
  if (closed.isSet()) return ostrim::NewError("torrent closed");
  if (cl->config->DropDuplicatePeerIds) {
    // Iterates over a copy because deletePeerConn erases from conns.
    for (const auto& c0 : std::vector<PeerConnPtr>(conns.begin(), conns.end())) {
      if (c0->PeerID != c->PeerID) continue;
      if (!c->hasPreferredNetworkOver(*c0)) return ostrim::NewError("existing connection preferred");
      // Closing must come first; deletePeerConn is fatal on an open connection.
      c0->close();
      deletePeerConn(c0);
    }
  }
  if (static_cast<int>(conns.size()) >= maxEstablishedConns) {
    const auto [o, n] = directions(conns);
    // Direction counts against an existing connection only if the newcomer is of the scarcer kind;
    // otherwise the swap would not improve the balance.
    const auto worst = worstBadConn({n - o >= 2 && c->outgoing, o - n >= 2 && !c->outgoing});
    if (!worst) return ostrim::NewError("don't want conn");
    worst->close();
    deletePeerConn(worst);
  }
  // At most one connection was evicted for room, so this relies on the set not having been above
  // the limit; SetMaxEstablishedConns trims it when the limit is lowered.
  if (static_cast<int>(conns.size()) >= maxEstablishedConns) ostrim::fatal("established conns still full");
  conns.insert(c);
  torrentVars().Add("added connections", 1);
  cl->event.notify_all();
  // A peer with the extension protocol is listed once its extended handshake says how it is reached.
  if (!c->PeerExtensionBytes.SupportsExtended()) pexAdd(*c);
  return nullptr;
}

// Returns whether the connection was in the set. Requests and metadata state are cleaned up either
// way, but pexDrop runs only for a member.
bool Torrent::deletePeerConn(const PeerConnPtr& c) {
  if (!c->closed.isSet()) ostrim::fatal("connection is not closed");
  const bool was = conns.erase(c) > 0;
  if (was) pexDrop(*c);
  torrentVars().Add("deleted connections", 1);
  c->deleteAllRequests("Torrent.deletePeerConn");
  metadataSourceGone(c.get());
  if (conns.empty() && webSeeds.empty() && !connsWithAllPieces.empty()) {
    ostrim::fatal("peers with all pieces recorded while the torrent has no peers");
  }
  return was;
}

void Torrent::dropConnection(const PeerConnPtr& c) {
  cl->event.notify_all();
  c->close();
  // The freed slot is offered to the reserve only if something was removed. addPeerConn calls
  // deletePeerConn directly instead, since its newcomer takes the slot.
  if (deletePeerConn(c)) openNewConns();
}

void Torrent::decPeerPieceAvailability(Peer* p) {
  // Peers with every piece are tracked in this set rather than in the per-piece counts, so erasing
  // the entry is enough; lowering the counts too would make them wrong.
  if (connsWithAllPieces.erase(p) > 0) return;
  if (!haveInfo()) return;
  p->peerPieces().Iterate([&](std::uint32_t i) {
    // Bits at or beyond the piece count have no counter to lower.
    if (static_cast<int>(i) < numPieces()) decPieceAvailability(static_cast<int>(i));
    return true;
  });
}

void Torrent::maybeDropMutuallyCompletePeer(Peer* p) {
  if (!cl->config->DropMutuallyCompletePeers || !haveInfo() || !haveAllPieces()) return;
  const auto [all, known] = p->peerHasAllPieces();
  if (!all || !known) return;
  // A connection that is still useful stays. For a peer that is not a PeerConn the cast gives null
  // and this exemption does not apply.
  if (const auto* pc = dynamic_cast<const PeerConn*>(p); pc && pc->useful()) return;
  p->logger.Levelf(log::Level::Debug, "is mutually complete; dropping");
  p->drop();
}

// Walks the live containers, so f must not add or remove peers; peerRefs gives an owning snapshot
// for that.
void Torrent::iterPeers(const std::function<void(Peer*)>& f) const {
  for (const auto& c : conns) f(c.get());
  for (const auto& [url, ws] : webSeeds) f(ws.get());
}

std::vector<std::shared_ptr<Peer>> Torrent::peerRefs() const {
  std::vector<std::shared_ptr<Peer>> out(conns.begin(), conns.end());
  for (const auto& [url, ws] : webSeeds) out.push_back(ws);
  return out;
}

// A closed connection can remain in conns until deletePeerConn runs; leaving it out keeps it from
// being picked as a victim again.
std::vector<PeerConnPtr> Torrent::unclosedConns() const {
  std::vector<PeerConnPtr> out;
  out.reserve(conns.size());
  for (const auto& c : conns) {
    if (!c->closed.isSet()) out.push_back(c);
  }
  return out;
}

namespace {

// The ranking key of one connection; the peer priority is computed only when a comparison needs
// it.
struct worseConnInput {
  bool BadDirection = false;
  bool Useful = false;
  Clock::time_point LastHelpful;
  Clock::time_point CompletedHandshake;
  const PeerConn* conn = nullptr;
  // Holds a failed result as well, so the computation runs at most once per key; mutable because
  // Less is const.
  mutable std::optional<Result<std::uint32_t>> prio;

  const Result<std::uint32_t>& peerPriority() const {
    if (!prio) prio = conn->peerPriority();
    return *prio;
  }

  // Whether this connection is worse than r.
  bool Less(const worseConnInput& r) const {
    if (BadDirection != r.BadDirection) return BadDirection;
    if (Useful != r.Useful) return !Useful;
    if (LastHelpful != r.LastHelpful) return LastHelpful < r.LastHelpful;
    if (CompletedHandshake != r.CompletedHandshake) return CompletedHandshake < r.CompletedHandshake;
    const auto& lp = peerPriority();
    const auto& rp = r.peerPriority();
    // Priorities decide only when both are known and differ. Otherwise the pointer order does, so
    // two distinct connections never tie.
    if (lp && rp && *lp != *rp) return *lp < *rp;
    return std::less<const PeerConn*>()(conn, r.conn);
  }
};

// Copies the changeable values once, so they stay fixed while keys are compared. The key does not
// own the connection, which must outlive it; callers keep a list of shared pointers for this.
worseConnInput worseConnInputFromPeer(const PeerConn& c, worseConnLensOpts opts) {
  worseConnInput k;
  k.BadDirection = (opts.incomingIsBad && !c.outgoing) || (opts.outgoingIsBad && c.outgoing);
  k.Useful = c.useful();
  k.LastHelpful = c.lastHelpful();
  k.CompletedHandshake = c.completedHandshake;
  k.conn = &c;
  return k;
}

}  // namespace

// Goes through the connections from worst to best and returns the first that meets a reason to be
// given up, or null if none does. Being ranked worst is not enough by itself.
std::shared_ptr<PeerConn> Torrent::worstBadConn(worseConnLensOpts opts) const {
  std::vector<PeerConnPtr> list = unclosedConns();
  std::vector<worseConnInput> keys;
  keys.reserve(list.size());
  for (const auto& c : list) keys.push_back(worseConnInputFromPeer(*c, opts));
  std::vector<std::size_t> heap(list.size());
  for (std::size_t i = 0; i < heap.size(); ++i) heap[i] = i;
  // A max-heap under "better than" keeps the worst at the front.
  const auto better = [&](std::size_t a, std::size_t b) { return keys[b].Less(keys[a]); };
  std::make_heap(heap.begin(), heap.end(), better);
  const auto now = Clock::now();
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), better);
    const std::size_t i = heap.back();
    heap.pop_back();
    const PeerConn& c = *list[i];
    const auto remaining = static_cast<int>(heap.size());
    // A connection in the surplus direction qualifies at once, whatever its age or usefulness.
    if (opts.incomingIsBad && !c.outgoing) return list[i];
    if (opts.outgoingIsBad && c.outgoing) return list[i];
    const auto wasted = c._stats.ChunksReadWasted.Int64();
    // 6 wasted chunks against 5 useful ones qualify; 6 against 6 do not.
    if (wasted >= 6 && wasted > c._stats.ChunksReadUseful.Int64()) return list[i];
    // Limits this rule to the worse half. With a limit of 50 and 50 open connections, the 25th one
    // popped leaves 25 and can qualify after a minute; the 26th leaves 24 and cannot.
    if (remaining >= (maxEstablishedConns + 1) / 2 && now - c.completedHandshake > std::chrono::seconds(60)) {
      return list[i];
    }
    // A connection that moved no data a few seconds after its handshake holds a slot a waiting
    // peer could use; idle connections would otherwise fill every slot for a minute.
    if (!c.exchangedData() && now - c.completedHandshake > idleConnGrace) return list[i];
  }
  return nullptr;
}

int Torrent::SetMaxEstablishedConns(int m) {
  std::lock_guard lock(cl->_mu);
  const int old = maxEstablishedConns;
  // Set before anything is dropped, because dropConnection calls openNewConns, which must work
  // with the new limit.
  maxEstablishedConns = m;
  std::vector<PeerConnPtr> list = unclosedConns();
  std::vector<worseConnInput> keys;
  for (const auto& c : list) keys.push_back(worseConnInputFromPeer(*c, {}));
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a].Less(keys[b]); });
  // Drops from the worst upward and rechecks the size each time: going from 42 connections to a
  // limit of 30 drops 12.
  for (std::size_t i = 0; i < order.size() && static_cast<int>(conns.size()) > m; ++i) dropConnection(list[order[i]]);
  // Needed when the limit was raised, since nothing is dropped then and the new slots would
  // otherwise not be filled here.
  openNewConns();
  return old;
}

}  // namespace torrent
