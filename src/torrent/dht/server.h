#pragma once
// A DHT node: answers ping, find_node, get_peers and announce_peer from other nodes, keeps its
// routing table fresh, and runs the iterative searches that find peers of an info hash and
// announce this client to the nodes closest to it. One thread per server reads the socket and
// runs the timers; every state change happens under the server's mutex on that thread or in a
// caller's, and the hooks into the client run with that mutex released.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "torrent/dht/krpc.h"
#include "torrent/dht/peer_store.h"
#include "torrent/dht/rate_limiter.h"
#include "torrent/dht/table.h"
#include "torrent/dht/tokens.h"
#include "torrent/dht/udp.h"
#include "torrent/iplist/iplist.h"
#include "torrent/log/logger.h"

namespace torrent::dht {

struct ServerConfig {
  std::shared_ptr<UdpSocket> Conn;
  std::shared_ptr<const iplist::Ranger> IPBlocklist;
  // A node announced itself for an info hash: (info hash, IP, port, whether the port was given
  // rather than implied).
  std::function<void(const Id&, const net::IP&, int, bool)> OnAnnouncePeer;
  // Our address as others see it; when set, our id is one tied to it.
  std::optional<net::IP> PublicIP;
  // Where to start when the routing table is empty.
  std::function<Result<std::vector<NodeAddr>>()> StartingNodes;
  // Sees every query first; false drops it unanswered.
  std::function<bool(const Msg&, const net::Addr&)> OnQuery;
  log::Logger Logger;
  std::optional<Id> NodeId;

  // Bounds on what other nodes can make this one hold or do.
  int BucketSize = 8;
  std::size_t MaxInfoHashes = 2000;
  std::size_t MaxPeersPerInfoHash = 100;
  std::size_t MaxPendingQueries = 1024;
  double PacketsPerSecondPerAddr = 20;
  double PacketBurstPerAddr = 50;
  std::size_t MaxRateLimitedAddrs = 4096;
  // Nodes a search keeps in view, nearest first.
  std::size_t SearchMaxNodes = 256;
  // Peer batches an announce buffers for a consumer that has not taken them.
  std::size_t MaxQueuedPeerBatches = 64;
  int SearchParallelism = 4;

  std::chrono::milliseconds QueryTimeout{2000};
  std::chrono::seconds TokenRotation{300};
  std::chrono::seconds PeerExpiry{1800};
  std::chrono::milliseconds BucketRefresh{std::chrono::minutes(15)};
  std::chrono::milliseconds TickInterval{1000};
};

struct ServerStats {
  std::size_t Nodes = 0;
  std::size_t GoodNodes = 0;
  std::size_t OutstandingQueries = 0;
  std::size_t StoredInfoHashes = 0;
  std::uint64_t PacketsReceived = 0;
  std::uint64_t PacketsDropped = 0;  // rate-limited, blocked, malformed or unsolicited
  std::uint64_t QueriesAnswered = 0;
  std::uint64_t QueriesSent = 0;
  std::uint64_t AnnouncesReceived = 0;
};

class Server;

// One search of an info hash (and, at its end, an announce to the closest nodes). Batches of the
// peers found come out of Peers; an empty batch means the search is over.
class Announce {
 public:
  std::vector<NodeAddr> Peers();
  void Close();

 private:
  friend class Server;
  void push(std::vector<NodeAddr> batch);
  void end();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::vector<NodeAddr>> q_;
  std::size_t max_ = 0;
  bool ended_ = false;
  std::function<void()> stop_;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  // Starts the server's thread, which bootstraps from the starting nodes at once.
  static Result<std::shared_ptr<Server>> New(ServerConfig cfg);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // A node to learn from: pinged, and held once it answers.
  Error AddNode(const NodeAddr& a);
  net::AddrPtr Addr() const { return cfg_.Conn->Addr(); }
  // Starts a search for ih that announces port (or, implied, the source port of our packets).
  // Fails when no node is known to start from.
  Result<std::shared_ptr<Announce>> AnnounceTraversal(const Id& ih, int port, bool impliedPort);
  // Starts a search for peers of ih without announcing.
  Result<std::shared_ptr<Announce>> GetPeers(const Id& ih);
  const Id& ID() const { return id_; }
  void Ping(const NodeAddr& a);
  ServerStats Stats() const;
  void WriteStatus(std::string& out) const;
  // Ends every search and the thread, and waits for the thread; idempotent. The hooks may still
  // be running until it returns.
  void Close();
  // The same without waiting: safe where a hook may be waiting for what the caller holds.
  void Shutdown();

  std::size_t NumNodes() const;
  std::vector<NodeInfo> Nodes() const;
  std::size_t NumRateLimitedAddrs() const;
  std::size_t NumStoredPeers(const Id& ih) const;
  std::size_t NumStoredInfoHashes() const;
  // Whether a bootstrap (a search for our own id) is under way.
  bool Bootstrapping() const;

 private:
  struct Search;
  struct Pending {
    NodeAddr to;
    Clock::time_point deadline;
    std::function<void(const Msg*)> done;  // null reply: timed out or refused
  };
  explicit Server(ServerConfig cfg, Id id);
  void run();
  void handlePacket(std::span<const std::uint8_t> data, const NodeAddr& from);
  // Under mu_; what must run after it is released goes into after.
  void handleQuery(const Msg& m, const NodeAddr& from, std::vector<std::function<void()>>& after);
  void handleReply(const Msg& m, const NodeAddr& from);
  void reply(const Msg& q, const NodeAddr& to, Return r);
  void replyError(const Msg& q, const NodeAddr& to, std::int64_t code, std::string text);
  bool query(const NodeAddr& to, std::string method, MsgArgs args, std::function<void(const Msg*)> done);
  void tick(Clock::time_point now);
  void expireQueries(Clock::time_point now);
  bool blocked(const net::IP& ip) const;
  std::vector<NodeInfo> closestForReply(const Id& target, const NodeAddr& asker) const;

  // Searches (search.cpp).
  std::shared_ptr<Search> startSearch(const Id& target, bool getPeers, std::vector<NodeAddr> seeds,
                                      const std::function<void(Search&)>& setup = {});
  void step(const std::shared_ptr<Search>& s);
  void searchReply(const std::shared_ptr<Search>& s, const NodeAddr& addr, const Msg* reply);
  void addCandidate(Search& s, const NodeInfo& n);
  void finishSearch(const std::shared_ptr<Search>& s);
  // Whether to bootstrap now (under mu_), and where from (without it).
  bool bootstrapDue(Clock::time_point now);
  std::vector<NodeAddr> startingNodes() const;

  ServerConfig cfg_;
  Id id_;
  mutable std::mutex mu_;
  Table table_;
  Tokens tokens_;
  PeerStore peers_;
  RateLimiter limiter_;
  std::map<std::string, Pending> pending_;
  std::uint16_t nextTx_ = 0;
  std::vector<std::shared_ptr<Search>> searches_;
  std::shared_ptr<Search> bootstrapSearch_;
  Clock::time_point lastBootstrap_{};
  Clock::duration bootstrapBackoff_{};
  Clock::time_point lastTick_{};
  Clock::time_point lastPeerExpiry_{};
  ServerStats stats_;
  bool closed_ = false;
  std::mutex joinMu_;
  std::thread thread_;
};

}  // namespace torrent::dht
