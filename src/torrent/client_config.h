#pragma once
// The client's configuration and hooks. Shared and unchanged once the client is built.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "torrent/iplist/iplist.h"
#include "torrent/log/logger.h"
#include "torrent/mse/mse.h"
#include "torrent/net/conn.h"
#include "torrent/peer_addr.h"
#include "torrent/peer_protocol/extended.h"
#include "torrent/peer_protocol/handshake.h"
#include "torrent/peer_protocol/message.h"
#include "torrent/rate/rate.h"
#include "torrent/storage/storage.h"
#include "torrent/types/infohash/infohash.h"
#include "torrent/webtorrent/settings.h"

namespace torrent {

class PeerConn;
class Peer;
struct Request;
namespace dht {
struct ServerConfig;
struct Msg;
}  // namespace dht
class HttpTransport;
struct HttpRequest;
namespace webtorrent {
class PeerConnectionFactory;
}

using peer_protocol::PeerExtensionBits;
using mse::CryptoMethod;

struct HeaderObfuscationPolicy {
  bool RequirePreferred = false;  // only the preferred mode is acceptable
  bool Preferred = false;         // the obfuscated (encrypted) header is preferred
};

struct PeerMessageEvent {
  Peer* Peer_ = nullptr;
  const peer_protocol::Message* Message_ = nullptr;
};
struct PeerRequestEvent {
  Peer* Peer_ = nullptr;
  const Request* Request_ = nullptr;
};

struct Callbacks {
  std::function<void(PeerConn*, const infohash::T&)> CompletedHandshake;
  std::function<void(PeerConn*, const peer_protocol::Message*)> ReadMessage;
  std::function<void(PeerConn*, const peer_protocol::ExtendedHandshakeMessage*)> ReadExtendedHandshake;
  std::function<void(PeerConn*)> PeerConnClosed;
  // Offers the candidate secret keys of an incoming encrypted handshake.
  mse::SecretKeyIter ReceiveEncryptedHandshakeSkeys;

  std::vector<std::function<void(PeerMessageEvent)>> ReceivedUsefulData;
  std::vector<std::function<void(PeerMessageEvent)>> ReceivedRequested;
  std::vector<std::function<void(PeerRequestEvent)>> DeletedRequest;
  std::vector<std::function<void(PeerRequestEvent)>> SentRequest;
  std::vector<std::function<void(Peer*)>> PeerClosed;
  std::vector<std::function<void(Peer*)>> NewPeer;
};

// One port this client listens on, for port forwarding.
struct PortMapping {
  std::string Protocol;  // "TCP" or "UDP"
  std::uint16_t Port = 0;
};
// Starts forwarding the ports (UPnP, NAT-PMP, ...) under the given description and gives the
// action that stops it. Whoever builds the client supplies it: the engine carries no NAT code.
using PortForwarder = std::function<std::function<void()>(const std::vector<PortMapping>&, const std::string& upnpID)>;

using DialContextFunc = std::function<net::Result<net::ConnPtr>(const ostrim::Context&, std::string_view network,
                                                                std::string_view addr)>;
using StartingNodesGetter = std::function<Result<std::vector<KrpcNodeAddr>>()>;

struct ClientConfig {
  // ClientTrackerConfig
  bool DisableTrackers = false;
  DialContextFunc TrackerDialContext;
  std::function<Error()> TrackerListenPacket;
  std::function<Result<std::vector<IP>>(const std::string& host)> LookupTrackerIp;
  // ClientDhtConfig
  bool NoDHT = false;
  std::function<StartingNodesGetter(const std::string& network)> DhtStartingNodes;
  std::function<void(dht::ServerConfig&)> ConfigureBrenvikDhtServer;
  bool PeriodicallyAnnounceTorrentsToDht = true;
  std::function<bool(const dht::Msg&, const net::Addr&)> DHTOnQuery;

  std::string DataDir = ".";
  std::function<std::string(std::string_view network)> ListenHost;
  int ListenPort = 42069;
  bool NoDefaultPortForwarding = false;
  std::string UpnpID = "ostrim-torrent";
  bool DisablePEX = false;
  bool NoUpload = false;
  bool DisableAggressiveUpload = false;
  bool Seed = false;
  std::shared_ptr<rate::Limiter> UploadRateLimiter;
  std::shared_ptr<rate::Limiter> DownloadRateLimiter;
  std::int64_t MaxUnverifiedBytes = 64 << 20;
  std::string PeerID;
  bool DisableUTP = false;
  bool DisableTCP = false;
  std::shared_ptr<storage::ClientImpl> DefaultStorage;
  HeaderObfuscationPolicy HeaderObfuscationPolicy_{false, true};
  CryptoMethod CryptoProvides = mse::AllSupportedCrypto;
  mse::CryptoSelector CryptoSelector;
  std::shared_ptr<const iplist::Ranger> IPBlocklist;
  bool DisableIPv6 = false;
  bool DisableIPv4 = false;
  bool DisableIPv4Peers = false;
  bool Debug = false;
  std::optional<log::Logger> Logger;
  std::shared_ptr<HttpTransport> WebTransport;
  std::function<Result<std::string>(const std::string& url)> HTTPProxy;
  DialContextFunc HTTPDialContext;
  std::string HTTPUserAgent = "ostrim-torrent/1";
  std::function<Error(HttpRequest&)> HttpRequestDirector;
  std::function<std::vector<std::pair<std::string, std::string>>()> WebsocketTrackerHttpHeader;
  std::string ExtendedHandshakeClientVersion = "ostrim-torrent 1";
  std::string Bep20 = "-OT0001-";
  std::chrono::nanoseconds NominalDialTimeout = std::chrono::seconds(20);
  std::chrono::nanoseconds MinDialTimeout = std::chrono::seconds(3);
  int EstablishedConnsPerTorrent = 50;
  int HalfOpenConnsPerTorrent = 25;
  int TotalHalfOpenConns = 100;
  int TorrentPeersHighWater = 500;
  int TorrentPeersLowWater = 50;
  std::chrono::nanoseconds HandshakesTimeout = std::chrono::seconds(4);
  std::chrono::nanoseconds KeepAliveTimeout = std::chrono::minutes(1);
  // Outstanding requests of a peer that has sent no wanted block (or metadata piece) for this
  // long are withdrawn, so that other peers (or this one, later) can ask again.
  std::chrono::nanoseconds RequestTimeout = std::chrono::seconds(20);
  std::int64_t MaxAllocPeerRequestDataPerConn = 1 << 20;
  OptIP PublicIp4;
  OptIP PublicIp6;
  bool DisableAcceptRateLimiting = false;
  bool DropDuplicatePeerIds = false;
  bool DropMutuallyCompletePeers = true;
  bool AcceptPeerConnections = true;
  bool AlwaysWantConns = false;
  PeerExtensionBits Extensions{};
  PeerExtensionBits MinPeerExtensions{};
  bool DisableWebtorrent = false;
  bool DisableWebseeds = false;
  Callbacks Callbacks_;
  std::vector<std::string> ICEServers;
  std::shared_ptr<rate::Limiter> DialRateLimiter;
  int PieceHashersPerTorrent = 2;

  // Not of the original record: how ports are forwarded (none: not forwarded), and how often
  // the accept limiter forgets its penalties.
  PortForwarder PortForwarding;
  // The WebRTC stack behind WebSocket trackers ("ws" and "wss" announce URLs); none: such
  // trackers are not used. The settings bound what a tracker can make the client hold.
  std::shared_ptr<webtorrent::PeerConnectionFactory> WebRtc;
  webtorrent::TrackerClientSettings WebsocketTrackers;
  std::chrono::nanoseconds AcceptLimiterResetInterval = std::chrono::minutes(15);

  // Splits "host:port": ListenHost gives host for every network, ListenPort the port (base by
  // prefix). A bad address changes nothing and is reported.
  Error SetListenAddr(std::string_view addr);
};

// The defaults: every hook that must be set is set, limiters are made, and the extension bits
// announce the extension protocol, the fast extension and the DHT.
std::shared_ptr<ClientConfig> NewDefaultClientConfig();

}  // namespace torrent
