#include "torrent/dht/server.h"

#include <algorithm>

#include "base/format.h"
#include "torrent/dht/id.h"
#include "torrent/dht/search.h"

namespace torrent::dht {
namespace {

// Values a get_peers answer carries: enough to start with, small enough for one datagram.
constexpr std::size_t maxValuesPerReply = 50;
// A node not heard from for this long is pinged.
constexpr auto staleAfter = std::chrono::minutes(15);
constexpr auto peerExpiryCheck = std::chrono::minutes(1);
constexpr auto maxBootstrapBackoff = std::chrono::minutes(1);

}  // namespace

std::vector<NodeAddr> Announce::Peers() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return ended_ || !q_.empty(); });
  if (q_.empty()) return {};
  auto b = std::move(q_.front());
  q_.pop_front();
  return b;
}

void Announce::Close() {
  if (stop_) stop_();
  end();
}

void Announce::push(std::vector<NodeAddr> batch) {
  std::lock_guard lock(mu_);
  // A consumer that does not keep up loses batches rather than making us hold them.
  if (ended_ || batch.empty() || q_.size() >= max_) return;
  q_.push_back(std::move(batch));
  cv_.notify_all();
}

void Announce::end() {
  std::lock_guard lock(mu_);
  ended_ = true;
  cv_.notify_all();
}

Result<std::shared_ptr<Server>> Server::New(ServerConfig cfg) {
  if (!cfg.Conn) return std::unexpected(ostrim::NewError("dht: no packet connection"));
  if (cfg.BucketSize < 1 || cfg.SearchParallelism < 1) return std::unexpected(ostrim::NewError("dht: bad limits"));
  Id id;
  if (cfg.NodeId) {
    id = *cfg.NodeId;
  } else if (cfg.PublicIP) {
    id = SecureId(*cfg.PublicIP, static_cast<std::uint8_t>(RandomId()[0]));
  } else {
    id = RandomId();
  }
  std::shared_ptr<Server> s(new Server(std::move(cfg), id));
  s->thread_ = std::thread([raw = s.get()] { raw->run(); });
  return s;
}

Server::Server(ServerConfig cfg, Id id)
    : cfg_(std::move(cfg)),
      id_(id),
      table_(id, cfg_.BucketSize),
      tokens_(cfg_.TokenRotation, Clock::now()),
      peers_(cfg_.MaxInfoHashes, cfg_.MaxPeersPerInfoHash, cfg_.PeerExpiry),
      limiter_(cfg_.PacketsPerSecondPerAddr, cfg_.PacketBurstPerAddr, cfg_.MaxRateLimitedAddrs) {}

Server::~Server() { Close(); }

void Server::Shutdown() {
  {
    std::lock_guard lock(mu_);
    if (!closed_) {
      closed_ = true;
      for (const auto& s : std::vector(searches_)) finishSearch(s);
      pending_.clear();
    }
  }
  cfg_.Conn->Close();
}

void Server::Close() {
  Shutdown();
  std::lock_guard lock(joinMu_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Server::run() {
  std::vector<std::uint8_t> buf;
  NodeAddr from;
  for (;;) {
    Clock::time_point deadline;
    {
      std::lock_guard lock(mu_);
      deadline = lastTick_ + cfg_.TickInterval;
      for (const auto& [t, p] : pending_) deadline = std::min(deadline, p.deadline);
    }
    const auto st = cfg_.Conn->ReadFrom(buf, from, deadline);
    if (st == UdpSocket::ReadStatus::Closed) return;
    if (st == UdpSocket::ReadStatus::Got) handlePacket(buf, from);
    const auto now = Clock::now();
    bool bootstrapNow = false;
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      expireQueries(now);
      if (now - lastTick_ >= cfg_.TickInterval) {
        lastTick_ = now;
        tick(now);
        bootstrapNow = bootstrapDue(now);
      }
    }
    if (bootstrapNow) {
      // Starting nodes may be host names to resolve: never under the mutex.
      auto seeds = startingNodes();
      std::lock_guard lock(mu_);
      if (!closed_ && (!seeds.empty() || table_.Len() != 0)) {
        bootstrapSearch_ = startSearch(id_, false, std::move(seeds));
      }
    }
  }
}

std::vector<NodeAddr> Server::startingNodes() const {
  if (!cfg_.StartingNodes) return {};
  auto got = cfg_.StartingNodes();
  if (!got) {
    cfg_.Logger.Levelf(log::Level::Warning, "getting starting nodes: %v", got.error());
    return {};
  }
  return std::move(*got);
}

bool Server::blocked(const net::IP& ip) const { return cfg_.IPBlocklist && cfg_.IPBlocklist->Lookup(ip).has_value(); }

void Server::handlePacket(std::span<const std::uint8_t> data, const NodeAddr& from) {
  const auto now = Clock::now();
  {
    std::lock_guard lock(mu_);
    ++stats_.PacketsReceived;
    if (from.port == 0 || blocked(from.ip) || !limiter_.Allow(from.ip, now)) {
      ++stats_.PacketsDropped;
      return;
    }
  }
  auto m = DecodeMsg(data);
  const bool isQuery = m && m->Y == "q";
  if (m && isQuery && cfg_.OnQuery && !cfg_.OnQuery(*m, net::IPAddr("udp", from.ip, from.port))) return;
  std::vector<std::function<void()>> after;
  {
    std::lock_guard lock(mu_);
    if (!m) {
      ++stats_.PacketsDropped;
      return;
    }
    if (closed_) return;
    if (isQuery) {
      handleQuery(*m, from, after);
    } else {
      handleReply(*m, from);
    }
  }
  for (auto& f : after) f();
}

std::vector<NodeInfo> Server::closestForReply(const Id& target, const NodeAddr& asker) const {
  // The asker knows itself already.
  auto nodes = table_.Closest(target, static_cast<std::size_t>(cfg_.BucketSize) + 1);
  std::erase_if(nodes, [&](const NodeInfo& n) { return n.Addr == asker; });
  if (nodes.size() > static_cast<std::size_t>(cfg_.BucketSize)) nodes.pop_back();
  return nodes;
}

void Server::reply(const Msg& q, const NodeAddr& to, Return r) {
  Msg m;
  m.T = q.T;
  m.Y = "r";
  m.IP = to;
  r.ID = id_;
  m.R = std::move(r);
  (void)cfg_.Conn->WriteTo(EncodeMsg(m), to);
  ++stats_.QueriesAnswered;
}

void Server::replyError(const Msg& q, const NodeAddr& to, std::int64_t code, std::string text) {
  Msg m;
  m.T = q.T;
  m.Y = "e";
  m.E = KrpcError{code, std::move(text)};
  (void)cfg_.Conn->WriteTo(EncodeMsg(m), to);
}

void Server::handleQuery(const Msg& m, const NodeAddr& from, std::vector<std::function<void()>>& after) {
  const auto now = Clock::now();
  const MsgArgs& a = *m.A;
  if (!m.ReadOnly) table_.Add(NodeInfo{a.ID, from}, false, now);
  Return r;
  auto withNodes = [&](const Id& target) {
    (cfg_.Conn->IsV6() ? r.Nodes6 : r.Nodes) = closestForReply(target, from);
  };
  if (m.Q == "ping") {
    reply(m, from, std::move(r));
  } else if (m.Q == "find_node") {
    if (!a.Target) return replyError(m, from, ErrorCodeProtocol, "missing target");
    withNodes(*a.Target);
    reply(m, from, std::move(r));
  } else if (m.Q == "get_peers") {
    if (!a.InfoHash) return replyError(m, from, ErrorCodeProtocol, "missing info_hash");
    r.Token = tokens_.Make(from.ip, now);
    r.Values = peers_.Get(*a.InfoHash, maxValuesPerReply, now);
    withNodes(*a.InfoHash);
    reply(m, from, std::move(r));
  } else if (m.Q == "announce_peer") {
    if (!a.InfoHash) return replyError(m, from, ErrorCodeProtocol, "missing info_hash");
    if (!a.Token || !tokens_.Valid(*a.Token, from.ip, now)) return replyError(m, from, ErrorCodeProtocol, "bad token");
    const std::int64_t port = a.ImpliedPort ? from.port : a.Port.value_or(0);
    if (port <= 0 || port > 0xffff) return replyError(m, from, ErrorCodeProtocol, "bad port");
    peers_.Add(*a.InfoHash, NodeAddr{from.ip, static_cast<std::uint16_t>(port)}, now);
    ++stats_.AnnouncesReceived;
    if (cfg_.OnAnnouncePeer) {
      after.push_back([f = cfg_.OnAnnouncePeer, ih = *a.InfoHash, ip = from.ip, port, given = !a.ImpliedPort] {
        f(ih, ip, static_cast<int>(port), given);
      });
    }
    reply(m, from, std::move(r));
  } else {
    replyError(m, from, ErrorCodeMethodUnknown, "Method Unknown");
  }
}

void Server::handleReply(const Msg& m, const NodeAddr& from) {
  const auto it = pending_.find(m.T);
  // Answers to queries we never sent (or sent elsewhere) are dropped unread.
  if (it == pending_.end() || !(it->second.to == from)) {
    ++stats_.PacketsDropped;
    return;
  }
  auto done = std::move(it->second.done);
  pending_.erase(it);
  if (m.R) {
    table_.Add(NodeInfo{m.R->ID, from}, true, Clock::now());
  } else {
    table_.Failed(from);
  }
  if (done) done(&m);
}

bool Server::query(const NodeAddr& to, std::string method, MsgArgs args, std::function<void(const Msg*)> done) {
  if (closed_ || pending_.size() >= cfg_.MaxPendingQueries || to.port == 0 || blocked(to.ip)) return false;
  std::string t;
  do {
    const std::uint16_t n = nextTx_++;
    t = std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xff)};
  } while (pending_.contains(t));
  Msg m;
  m.T = t;
  m.Y = "q";
  m.Q = std::move(method);
  args.ID = id_;
  m.A = std::move(args);
  if (cfg_.Conn->WriteTo(EncodeMsg(m), to)) return false;
  pending_.emplace(t, Pending{to, Clock::now() + cfg_.QueryTimeout, std::move(done)});
  ++stats_.QueriesSent;
  return true;
}

void Server::expireQueries(Clock::time_point now) {
  std::vector<std::pair<NodeAddr, std::function<void(const Msg*)>>> expired;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.deadline > now) {
      ++it;
      continue;
    }
    expired.emplace_back(it->second.to, std::move(it->second.done));
    it = pending_.erase(it);
  }
  for (auto& [to, done] : expired) {
    table_.Failed(to);
    if (done) done(nullptr);
  }
}

void Server::tick(Clock::time_point now) {
  if (now - lastPeerExpiry_ >= peerExpiryCheck) {
    lastPeerExpiry_ = now;
    peers_.Expire(now);
  }
  if (const auto n = table_.Stalest(now - staleAfter)) query(n->Addr, "ping", MsgArgs{}, nullptr);
  if (searches_.size() < 2) {
    const auto idle = table_.IdleBuckets(now - cfg_.BucketRefresh);
    if (!idle.empty()) {
      const int b = idle.front();
      startSearch(RandomIdInBucket(id_, b), false, {});
      // The bucket is not searched again for another period, whatever the search finds.
      table_.Touch(b, now);
    }
  }
}

bool Server::bootstrapDue(Clock::time_point now) {
  if (bootstrapSearch_ && !bootstrapSearch_->done) return false;
  if (table_.GoodLen() >= static_cast<std::size_t>(cfg_.BucketSize)) {
    bootstrapBackoff_ = {};
    return false;
  }
  if (now - lastBootstrap_ < bootstrapBackoff_) return false;
  lastBootstrap_ = now;
  const Clock::duration doubled = std::max<Clock::duration>(bootstrapBackoff_ * 2, std::chrono::seconds(1));
  bootstrapBackoff_ = std::min<Clock::duration>(doubled, maxBootstrapBackoff);
  return true;
}

bool Server::Bootstrapping() const {
  std::lock_guard lock(mu_);
  return bootstrapSearch_ && !bootstrapSearch_->done;
}

Error Server::AddNode(const NodeAddr& a) {
  if (a.port == 0) return ostrim::NewError("dht: node without a port");
  Ping(a);
  return nullptr;
}

void Server::Ping(const NodeAddr& a) {
  std::lock_guard lock(mu_);
  query(a, "ping", MsgArgs{}, nullptr);
}

ServerStats Server::Stats() const {
  std::lock_guard lock(mu_);
  ServerStats s = stats_;
  s.Nodes = table_.Len();
  s.GoodNodes = table_.GoodLen();
  s.OutstandingQueries = pending_.size();
  s.StoredInfoHashes = peers_.NumInfoHashes();
  return s;
}

void Server::WriteStatus(std::string& out) const {
  const auto s = Stats();
  out += ostrim::Sprintf("Nodes: %d (%d good)\n", s.Nodes, s.GoodNodes);
  out += ostrim::Sprintf("Outstanding queries: %d\n", s.OutstandingQueries);
  out += ostrim::Sprintf("Stored info hashes: %d\n", s.StoredInfoHashes);
  out += ostrim::Sprintf("Packets: %d received, %d dropped\n", s.PacketsReceived, s.PacketsDropped);
  out += ostrim::Sprintf("Queries answered: %d, announces received: %d\n", s.QueriesAnswered, s.AnnouncesReceived);
}

std::size_t Server::NumNodes() const {
  std::lock_guard lock(mu_);
  return table_.Len();
}

std::vector<NodeInfo> Server::Nodes() const {
  std::lock_guard lock(mu_);
  return table_.All();
}

std::size_t Server::NumRateLimitedAddrs() const {
  std::lock_guard lock(mu_);
  return limiter_.Len();
}

std::size_t Server::NumStoredPeers(const Id& ih) const {
  std::lock_guard lock(mu_);
  return peers_.NumPeers(ih);
}

std::size_t Server::NumStoredInfoHashes() const {
  std::lock_guard lock(mu_);
  return peers_.NumInfoHashes();
}

}  // namespace torrent::dht
