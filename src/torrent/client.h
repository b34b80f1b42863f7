#pragma once
// The root of the engine: one Client owns every torrent, every way in (listeners) and out
// (dialers), the DHT servers, the configuration, the client-wide statistics, and the client lock
// under which nearly all engine state changes.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/sync.h"
#include "base/task_group.h"
#include "torrent/accept_limiter.h"
#include "torrent/client_config.h"
#include "torrent/client_lock.h"
#include "torrent/conn_stats.h"
#include "torrent/dht_server.h"
#include "torrent/dialer/dialer.h"
#include "torrent/httpget/httpget.h"
#include "torrent/holepunch/rendezvous.h"
#include "torrent/internal/limiter/limiter.h"
#include "torrent/rate/rate.h"
#include "torrent/log/logger.h"
#include "torrent/net/conn.h"
#include "torrent/peer_addr.h"
#include "torrent/peer_info.h"
#include "torrent/mse/mse.h"
#include "torrent/torrent.h"
#include "torrent/types/types.h"
#include "torrent/websocket_trackers.h"

namespace torrent {

namespace dht {
class UdpSocket;
}  // namespace dht

using Listener = net::Listener;
using PeerID = types::PeerID;

struct ClientStats {
  ConnStats ConnStats_;
  int ActiveHalfOpenAttempts = 0;
  int NumPeersUndialableWithoutHolepunch = 0;
  int NumPeersUndialableWithoutHolepunchDialedAfterHolepunchConnect = 0;
  int NumPeersDialableOnlyAfterHolepunch = 0;
  int NumPeersDialedSuccessfullyAfterHolepunchConnect = 0;
  int NumPeersProbablyOnlyConnectedDueToHolepunch = 0;
};

struct IpPortHash {
  std::size_t operator()(const IpPort& a) const noexcept;
};
using ipPortSet = std::optional<std::unordered_set<IpPort, IpPortHash>>;

class PeerConn;
struct newConnectionOpts;

// The outcome of one dial: a connection or none, and the dialer that made it.
struct DialResult {
  net::ConnPtr Conn;
  dialer::Ptr Dialer;
};

class Client {
 public:
  // Builds a client from cfg (the defaults when null): its peer id, storage, listeners (TCP and
  // uTP on one port), dialers, port forwarding and the periodic reset of the accept limiter.
  static Result<std::shared_ptr<Client>> New(std::shared_ptr<const ClientConfig> cfg);

  // A bare client with nothing listening: what construction starts from.
  explicit Client(std::shared_ptr<const ClientConfig> cfg);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Closes every torrent, runs the close actions (last added first), sets the closed signal and
  // joins every task of the client. Gives each torrent's close error, in visiting order. Never
  // called from one of the client's own tasks (it would wait for itself).
  std::vector<Error> Close();
  // Set once Close has run.
  const ostrim::Event& Closed() const { return closed; }
  void AddDialer(dialer::Ptr d);
  // Starts an accept loop on it when AcceptPeerConnections is set. Listeners are added during
  // set-up, before connections flow.
  void AddListener(net::ListenerPtr l);
  std::vector<net::ListenerPtr> Listeners() const { return listeners; }
  void AddDhtServer(std::shared_ptr<DhtServer> s) { dhtServers.push_back(std::move(s)); }
  // A DHT node on conn, configured from this client (client_dht.cpp); closed with the client.
  Result<std::shared_ptr<DhtServer>> NewBrenvikDhtServer(std::shared_ptr<dht::UdpSocket> conn);
  // A node announced itself to one of our DHT servers for ih.
  void onDHTAnnouncePeer(const infohash::T& ih, const IP& ip, int port, bool portOk);
  std::vector<std::string> BadPeerIPs();
  const PeerID& PeerID_() const { return peerID; }
  // The port of the first listener whose address has a non-zero port; 0 when there is none.
  int LocalPort() const;
  // The status text, made under the shared lock and written to out once it is released.
  void WriteStatus(io::Writer& out);
  std::string StatusText();
  ConnStats ConnStats_() const { return connStats.Copy(); }
  ClientStats Stats();
  // "<%[1]T %[1]p>".
  std::string String() const;
  std::shared_ptr<Torrent> Torrent_(const infohash::T& ih);
  std::vector<net::AddrPtr> ListenAddrs();
  std::vector<IP> PublicIPs() const;

  void lock() { _mu.Lock(); }
  void unlock() { _mu.Unlock(); }
  void rLock() { _mu.RLock(); }
  void rUnlock() { _mu.RUnlock(); }

  bool ipIsBlocked(const IP& ip) const;
  net::ListenerPtr findListener(const std::function<bool(const net::Listener&)>& f) const;
  OptIP findListenerIp(const std::function<bool(const IP&)>& f) const;
  OptIP publicIp(const IP& peer) const;
  IpPort publicAddr(const IP& peer) const;
  void writeStatusLocked(std::string& out);
  ClientStats statsLocked() const;

  // Accepting (client lock as each says).
  void acceptConnections(net::ListenerPtr l);
  // An accepted connection's task, from its admission to its end (takes the lock as it needs).
  void handleAccepted(const net::Listener& l, const net::ConnPtr& conn);
  // Records an accepted connection from an address only holepunching was expected to reach.
  void noteAccepted(const net::Conn& conn);
  Error rejectAccepted(const net::Conn& conn);  // shared lock held
  void onBadAccept(const PeerRemoteAddr& addr);  // exclusive lock held
  bool rateLimitAccept(const IP& ip) const;      // lock held
  void incomingConnection(net::ConnPtr conn);
  bool badPeerIPPort(const IP& ip, std::uint16_t port) const;
  // The address one of our listeners is reached at: its bound address, loopback for a wildcard
  // listener, or a configured public IP, with the listener's port.
  bool ownListenAddr(const IP& ip, std::uint16_t port) const;

  // Dialing and handshakes (client_handshake.cpp); none of these holds the lock on entry unless
  // it says so.
  void outgoingConnection(outgoingConnOpts opts, std::shared_ptr<const PeerInfo> attemptKey);
  std::pair<std::shared_ptr<PeerConn>, Error> dialAndCompleteHandshake(const outgoingConnOpts& opts);
  net::ConnPtr dialFromSocket(const ostrim::Context& ctx, dialer::T& d, const std::string& addr);
  std::pair<std::shared_ptr<PeerConn>, Error> doProtocolHandshakeOnDialResult(Torrent& t, bool obfuscatedHeader,
                                                                              const PeerRemoteAddrPtr& addr,
                                                                              const DialResult& dr);
  std::pair<std::shared_ptr<PeerConn>, Error> initiateProtocolHandshakes(net::ConnPtr nc, Torrent& t,
                                                                         bool obfuscatedHeader, newConnectionOpts opts);
  Error initiateHandshakes(PeerConn& c, Torrent& t);
  Result<infohash::T> connBtHandshake(PeerConn& c, const std::optional<infohash::T>& ih);
  void runReceivedConn(const std::shared_ptr<PeerConn>& c);
  std::pair<std::shared_ptr<Torrent>, Error> receiveHandshakes(PeerConn& c);
  Error handleEncryption(PeerConn& c, const mse::SecretKeyIter& skeys);
  void forSkeys(const std::function<bool(std::span<const std::uint8_t>)>& callback);
  // Exclusive lock held.
  void noLongerHalfOpen(Torrent& t, const std::string& addr, const std::shared_ptr<const PeerInfo>& key);
  int dhtPort() const;
  // Dials and handshakes in progress register how to cut them short, so that none outlives the
  // client (all are cancelled when it closes) or its torrent (t; none for an incoming connection
  // whose torrent is not known yet). Registering after the close cancels at once.
  std::uint64_t registerAttempt(const Torrent* t, std::function<void()> cancel);
  void unregisterAttempt(std::uint64_t id);
  // Every attempt of t, or every attempt when t is null.
  void cancelAttempts(const Torrent* t);
  void initiateConn(const outgoingConnOpts& opts, bool ignoreLimits);

  // Adding, listing and dropping torrents (client_torrents.cpp). The second member of a pair
  // says whether the torrent is new.
  std::pair<std::shared_ptr<Torrent>, bool> AddTorrentInfoHash(const infohash::T& ih);
  std::pair<std::shared_ptr<Torrent>, bool> AddTorrentInfoHashWithStorage(const infohash::T& ih,
                                                                          std::shared_ptr<storage::ClientImpl> s);
  std::pair<std::shared_ptr<Torrent>, bool> AddTorrentOpt(const AddTorrentOpts& opts);
  struct AddedTorrent {
    std::shared_ptr<Torrent> t;
    bool isNew = false;
    Error err;
  };
  // A new torrent whose spec does not merge is dropped again, and still returned.
  AddedTorrent AddTorrentSpec(const TorrentSpec& spec);
  std::pair<std::shared_ptr<Torrent>, Error> AddMagnet(std::string_view uri);
  std::pair<std::shared_ptr<Torrent>, Error> AddTorrent(const metainfo::MetaInfo& mi);
  std::pair<std::shared_ptr<Torrent>, Error> AddTorrentFromFile(const std::string& path);
  std::vector<std::shared_ptr<Torrent>> Torrents();
  // True once every torrent is complete, false when the client closes first.
  bool WaitAll();
  const std::vector<std::shared_ptr<DhtServer>>& DhtServers() const { return dhtServers; }
  void AddDhtNodes(const std::vector<std::string>& nodes);
  Error dropTorrent(const infohash::T& ih, ostrim::WaitGroup& wg);
  bool allTorrentsCompleted() const;
  void banPeerIP(const IP& ip);
  bool badPeerAddr(const PeerRemoteAddr& addr) const;
  std::shared_ptr<Torrent> newTorrentOpt(const AddTorrentOpts& opts);
  // One ut_metadata message of c (metadata.cpp).
  Error gotMetadataExtensionMsg(std::span<const std::uint8_t> payload, Torrent& t, PeerConn& c);

  // WebTorrent: what a WebSocket tracker client asks of the engine (client_webtorrent.cpp).
  void initWebsocketTrackers();
  void closeWebtorrentGate();
  Result<tracker::AnnounceRequest> webtorrentAnnounceRequest(tracker::AnnounceEvent event, const infohash::T& ih);
  void webtorrentConn(std::shared_ptr<webtorrent::DataChannelConn> dc, webtorrent::DataChannelContext ctx);
  void runWebtorrentConn(const std::shared_ptr<webtorrent::DataChannelConn>& dc, const webtorrent::DataChannelContext& ctx);

  // Runs task on a thread of the client, joined by Close.
  void spawn(std::function<void()> task) { tasks.Spawn(std::move(task)); }

  static std::string_view goTypeName() { return "*torrent.Client"; }

  // The record. Unless noted, guarded by the client lock.
  ConnStats connStats;  // atomic counters, no lock
  ClientLock _mu;
  std::condition_variable_any event;  // over the exclusive side of _mu
  ostrim::Event closed;
  std::shared_ptr<const ClientConfig> config;
  log::Logger logger;
  PeerID peerID{};
  std::shared_ptr<storage::ClientImpl> defaultStorage;
  std::vector<std::function<void()>> onClose;
  std::vector<dialer::Ptr> dialers;
  std::vector<net::ListenerPtr> listeners;  // added during set-up; read without the lock
  std::vector<std::shared_ptr<DhtServer>> dhtServers;
  std::shared_ptr<const iplist::Ranger> ipBlockList;
  std::set<std::string> dopplegangerAddrs;
  std::optional<std::set<std::string>> badPeerIPs;
  std::map<infohash::T, std::shared_ptr<Torrent>> torrents;
  // Piece request orders by order key: a storage capacity function shared by torrents, or a
  // torrent of its own (Torrent::clientPieceRequestOrderKey).
  std::map<const void*, std::unique_ptr<request_strategy::PieceRequestOrder>> pieceRequestOrder;
  AcceptLimiter acceptLimiter;
  int numHalfOpen = 0;
  limiter::Instance activeAnnounceLimiter;
  ipPortSet undialableWithoutHolepunch;
  ipPortSet undialableWithoutHolepunchDialedAfterHolepunchConnect;
  ipPortSet dialableOnlyAfterHolepunch;
  ipPortSet dialedSuccessfullyAfterHolepunchConnect;
  ipPortSet probablyOnlyConnectedDueToHolepunch;
  ipPortSet accepted;
  // The dials holepunch connect messages may start, from all relays together.
  rate::Limiter holepunchConnects{holepunch::totalConnectsPerSecond, holepunch::totalConnectsBurst};
  // How torrent sources are fetched.
  httpget::Options httpClient;
  // Ends when the client closes: dials and dial-rate waits stop with it.
  ostrim::Context lifeCtx = ostrim::Context::Background();
  // Set when WebTorrent is on (not disabled, and a WebRTC stack is configured).
  std::unique_ptr<torrent::websocketTrackers> websocketTrackers;
  // How WebRTC callbacks, which may come at any time on the stack's threads, reach this client:
  // shut before the client's tasks are joined.
  std::shared_ptr<struct webtorrentGate> webtorrentGate;
  std::function<void()> cancelLife;
  std::mutex handshakingMu;
  // Under handshakingMu.
  std::map<std::uint64_t, std::pair<const Torrent*, std::function<void()>>> attempts;
  std::uint64_t nextAttemptId = 0;
  bool attemptsCancelled = false;
  // Accepted connections whose tasks are running (accept loop bound); under handshakingMu.
  int acceptedInFlight = 0;

 private:
  ostrim::TaskGroup tasks;
};

// The human form of a byte count: "%d B" below 10, else one decimal below 10 units, none above.
std::string humanBytes(std::uint64_t n);
// Bytes 16 to 19 of the peer id as a big-endian signed 32-bit integer.
std::int32_t announceKey(const PeerID& id);

}  // namespace torrent
