#pragma once
// Peers of a torrent: the state common to every kind (Peer) and the peer-wire connection
// (PeerConn) with its read loop, its message writer and its upload serving. Every field belongs to
// the client lock unless it says otherwise.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sync.h"
#include "torrent/conn_stats.h"
#include "torrent/internal/alloclim/alloclim.h"
#include "torrent/io/io.h"
#include "torrent/log/logger.h"
#include "torrent/mse/mse.h"
#include "torrent/net/conn.h"
#include "torrent/ordered_bitmap.h"
#include "torrent/peer_addr.h"
#include "torrent/peer_info.h"
#include "torrent/peer_protocol/extended.h"
#include "torrent/peer_protocol/handshake.h"
#include "torrent/peer_protocol/message.h"
#include "torrent/pex/conn.h"
#include "torrent/holepunch/rendezvous.h"
#include "torrent/rate/rate.h"
#include "torrent/torrent.h"
#include "torrent/types/request.h"
#include "torrent/types/types.h"
#include "torrent/vars.h"

namespace torrent {

namespace pp = peer_protocol;
using Clock = std::chrono::steady_clock;

// The upload request queue limit per connection, also the "reqq" we announce.
inline constexpr int localClientReqq = 1024;
// Allowed-fast indexes kept from a peer before the piece count is known (peers send a handful).
inline constexpr std::uint64_t maxAllowedFastBeforeInfo = 256;
// Silence after which an established connection fails.
inline constexpr auto peerReadTimeout = std::chrono::seconds(150);
// A chunk a peer rejected is asked of that peer again only after this; other peers may take it
// at once.
inline constexpr auto rejectedRequestRetryDelay = std::chrono::seconds(1);
// While we want data from a peer, its requests are looked at again at least this often, so that
// nothing (a reject, a chunk held back, a peer gone elsewhere) leaves it idle for good.
inline constexpr auto requestRefreshInterval = std::chrono::seconds(5);

// One upload request of the peer being served: the block once read, its memory budget, and its
// place in the queue of reads not yet started while it has one.
struct peerRequestState {
  std::optional<std::vector<std::uint8_t>> data;
  std::shared_ptr<alloclim::Reservation> allocReservation;
  std::optional<std::list<types::Request>::iterator> queuedRead;
};

// "{index {begin length}}".
std::string requestString(const types::Request& r);
// "never" for the zero time, else the seconds since it as "%.2fs ago".
std::string eventAgeString(Clock::time_point t);

struct RequestLess {
  bool operator()(const types::Request& a, const types::Request& b) const {
    return std::tie(a.Index, a.Begin, a.Length) < std::tie(b.Index, b.Begin, b.Length);
  }
};

class Peer {
 public:
  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  virtual ~Peer() = default;

  // The operations by which kinds of peers differ.
  virtual std::string String() const = 0;
  virtual bool _cancel(RequestIndex r) = 0;
  virtual bool _request(const types::Request& r) = 0;
  virtual void ban() = 0;
  virtual std::string connectionFlags() const = 0;
  virtual void drop() = 0;
  virtual void handleUpdateRequests() = 0;
  virtual void onClose() = 0;
  virtual void onGotInfo(const metainfo::Info& info) = 0;
  // (all, known)
  virtual std::pair<bool, bool> peerHasAllPieces() const = 0;
  virtual std::vector<std::string> peerImplStatusLines() const = 0;
  virtual const pieceIndexBitmap& peerPieces() const = 0;
  virtual bool writeInterested(bool interested) = 0;
  // Called after an update made requests: a peer kind may watch that they are answered.
  virtual void madeRequests() {}
  // Called after an update that left us interested: a peer kind arranges the next look.
  virtual void scheduleRequestRefresh() {}
  // Called after a reject: a peer kind arranges an update once the rejected chunk may be asked
  // again (the update the reject itself causes adds no requests).
  virtual void scheduleRejectedRetry() {}

  Torrent* Torrent_() const { return t; }
  void setTorrent(Torrent* t);
  // Makes one request: records it and hands it to the implementation. more says whether the
  // caller may go on adding requests.
  std::pair<bool, Error> request(RequestIndex r);
  void cancel(RequestIndex r);
  bool deleteRequest(RequestIndex r);
  void deleteAllRequests(std::string_view reason);
  void cancelAllRequests();
  bool remoteRejectedRequest(RequestIndex r);
  // The receive path of one block; the client lock is released around the storage write.
  Error receiveChunk(const pp::Message& msg);
  bool setInterested(bool interested);
  bool expectingChunks() const;
  void updateExpectingChunks();
  bool peerHasPiece(int i) const;
  bool peerHasWantedPieces() const;
  pieceIndexBitmap newPeerPieces() const;
  void allStats(const std::function<void(ConnStats&)>& f);
  void readBytes(std::int64_t n);
  Clock::time_point lastHelpful() const;
  Result<std::uint32_t> peerPriority() const;
  OptIP remoteIp() const;
  int bestPeerNumPieces() const;
  void raisePeerMinPieces(int n) {
    if (n > peerMinPieces) peerMinPieces = n;
  }
  int nominalMaxRequests() const;
  // PiecesDirtiedGood minus PiecesDirtiedBad.
  std::int64_t netGoodPiecesDirtied() const;
  connectionTrust trust() const { return {trusted, netGoodPiecesDirtied()}; }
  void writeStatus(std::string& out) const;
  // Runs once.
  void close();
  void updateRequests(std::string_view reason);
  // Forgets an upload request of the peer, when pending: its memory budget goes back and it
  // leaves the read queue. deleteAllPeerRequests forgets them all.
  void deletePeerRequest(const types::Request& r);
  void deleteAllPeerRequests();
  // Both Requests and Cancelled are empty.
  bool isLowOnRequests() const { return Requests.IsEmpty() && Cancelled.IsEmpty(); }
  // At most half the current maximum is outstanding: time to refill, before the pipeline runs dry.
  bool wantsMoreRequests() const {
    return 2 * (Requests.GetCardinality() + Cancelled.GetCardinality()) <=
           static_cast<std::uint64_t>(nominalMaxRequests());
  }
  // Whether this peer rejected r within the retry delay.
  bool recentlyRejected(RequestIndex r, Clock::time_point now) const;
  // Drops the rejects older than the retry delay; whether any younger ones remain.
  bool forgetExpiredRejects(Clock::time_point now);

  // Desired and actual requests (requesting.cpp).
  struct desiredRequestState {
    std::vector<RequestIndex>* requestIndexes = nullptr;  // the torrent's candidate buffer
    bool Interested = false;
  };
  desiredRequestState getDesiredRequestState();
  void applyRequestState(desiredRequestState next);
  void maybeUpdateActualRequestState();
  bool allowSendNotInterested() const;
  // Whether candidate a is preferred to b in the update now running.
  bool lessByValue(const Torrent::requestCandidate& a, const Torrent::requestCandidate& b) const;

  // The record.
  ConnStats _stats;
  Torrent* t = nullptr;
  const Callbacks* callbacks = nullptr;
  bool outgoing = false;
  std::string Network;
  PeerRemoteAddrPtr RemoteAddr;
  IpPort localPublicAddr;
  OptIP bannableAddr;
  bool headerEncrypted = false;
  mse::CryptoMethod cryptoMethod = 0;
  PeerSource Discovery;
  bool trusted = false;
  ostrim::Event closed;
  bool reconciledHandshakeStats = false;
  Clock::time_point lastMessageReceived{};
  Clock::time_point completedHandshake{};
  Clock::time_point lastUsefulChunkReceived{};
  Clock::time_point lastChunkSent{};
  std::string needRequestUpdate;
  bool Interested = false;
  orderedBitmap<RequestIndex> Requests;
  requestIndexBitmap Cancelled;
  // Half the request window: raised by each chunk delivered for a request, lowered by each
  // cancel and reject.
  int peakRequests = 0;
  Clock::time_point lastRequestUpdate{};
  // Chunks this peer rejected, and when; at most one entry per chunk of the torrent.
  std::map<RequestIndex, Clock::time_point> rejectedRequests;
  Clock::time_point lastBecameInterested{};
  Clock::duration priorInterest{};
  Clock::time_point lastStartedExpectingToReceiveChunks{};
  Clock::duration cumulativeExpectedToReceiveChunks{};
  std::int64_t _chunksReceivedWhileExpecting = 0;
  bool choking = true;
  int piecesReceivedSinceLastRequestUpdate = 0;
  // How many chunks the peer may still deliver per request index, and exactly which block each
  // request named: a delivery must match it to the byte.
  std::map<RequestIndex, int> validReceiveChunks;
  std::vector<bool> metadataRequests;
  pieceIndexBitmap sentHaves;
  bool peerInterested = false;
  bool peerChoking = true;
  std::map<types::Request, std::shared_ptr<peerRequestState>, RequestLess> peerRequests;
  // The requests of peerRequests whose storage read has not started, oldest first: never more
  // than there are pending requests.
  std::list<types::Request> pendingUploadReads;
  bool PeerPrefersEncryption = false;
  int peerMinPieces = 0;
  std::set<int> peerTouchedPieces;
  pieceIndexBitmap peerAllowedFast;
  int PeerMaxRequests = 250;
  log::Logger logger;
};

class PeerConn;

// Where a connection's messages wait for the socket. Producers append under mu with the client
// lock held; the writer task drains with neither lock held.
class peerConnMsgWriter {
 public:
  std::function<void()> fillWriteBuffer;
  std::function<bool()> keepAlive;
  const ostrim::Event* closed = nullptr;
  log::Logger logger;
  io::Writer* w = nullptr;

  // Appends the message; false when 32768 bytes or more are now buffered.
  bool write(const pp::Message& msg);
  void tickle();
  // Makes the writer fill again at t, even with nothing else to do by then.
  void wakeAt(Clock::time_point t);
  std::size_t buffered();
  // Waits until fewer than n bytes are buffered or the connection is closed; false when that did
  // not happen by the deadline.
  bool waitBufferedBelow(std::size_t n, Clock::time_point deadline);
  // The task body; returns on close or a write error.
  void run(std::chrono::nanoseconds keepAliveTimeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t wakes_ = 0;
  std::optional<Clock::time_point> fillAt_;
  std::vector<std::uint8_t> writeBuffer_;
};

inline constexpr std::size_t writeBufferHighWaterLen = 1 << 15;
inline constexpr std::size_t writeBufferLowWaterLen = 1 << 14;
// What the replies a peer provokes (metadata pieces, rejects, ...) may pile up in the write buffer
// before the connection stops reading that peer until the writer has taken them: eight times the
// producers' high-water mark, so a peer that asks for a whole metadata dictionary or a burst of
// blocks at once is not held back, while 50 connections that never read hold a few MiB at most.
inline constexpr std::size_t writeBacklogLimit = 1 << 18;
inline constexpr std::size_t maxSocketWrite = 65535;
// What the writer gathers from several fills before it writes (in slices of maxSocketWrite).
inline constexpr std::size_t maxGatheredWrite = 4 * maxSocketWrite;

// Connection options given to newConnection.
struct newConnectionOpts {
  bool outgoing = false;
  PeerRemoteAddrPtr remoteAddr;
  IpPort localPublicAddr;
  std::string network;
  std::string connString;
};

class PeerConn final : public Peer, public std::enable_shared_from_this<PeerConn> {
 public:
  PeerConn() = default;
  ~PeerConn() override;

  std::string String() const override;
  bool _cancel(RequestIndex r) override;
  bool _request(const types::Request& r) override;
  void ban() override;
  std::string connectionFlags() const override;
  void drop() override;
  void handleUpdateRequests() override { tickleWriter(); }
  void onClose() override;
  void onGotInfo(const metainfo::Info& info) override;
  std::pair<bool, bool> peerHasAllPieces() const override;
  std::vector<std::string> peerImplStatusLines() const override;
  const pieceIndexBitmap& peerPieces() const override { return _peerPieces; }
  bool writeInterested(bool interested) override;
  void madeRequests() override;
  void scheduleRequestRefresh() override;
  void scheduleRejectedRetry() override;
  // Withdraws the outstanding requests when no wanted block came since stamp.
  void requestTimedOut(Clock::time_point stamp);
  // Unless armed is set: sets it, and after the request timeout clears it and calls f with the
  // client lock held, the connection still open, and the time the wait began.
  void afterRequestTimeout(bool& armed, std::function<void(PeerConn&, Torrent&, Clock::time_point)> f);
  // The same after delay d.
  void after(Clock::duration d, bool& armed, std::function<void(PeerConn&, Torrent&, Clock::time_point)> f);

  static std::string_view goTypeName() { return "*torrent.PeerConn"; }

  // Read side.
  Error mainReadLoop();
  Error onReadExtendedMsg(pp::ExtensionNumber id, std::span<const std::uint8_t> payload);
  // Metadata requests while the torrent's info is unknown (metadata.cpp).
  void requestPendingMetadata();
  void requestMetadataPiece(int index);
  // While this connection is the metadata source: passes it over when it stays silent.
  void watchMetadataSource();
  Error peerSentHave(std::uint32_t i);
  Error peerSentBitfield(const std::vector<bool>& bits);
  void onPeerHasAllPieces();
  Error peerSentHaveNone();
  void have(int i);
  void postBitfield();
  void setNumPieces(int n);
  // Forgets the pieces and allowed-fast indexes at or past n, without triggers.
  void trimToPieceCount(int n);
  // Adds an AllowedFast index when it names a piece; whether the set grew.
  bool allowFast(std::uint32_t i);
  bool fastEnabled() const;
  bool extendedEnabled() const;
  bool supportsExtension(std::string_view name) const;
  bool useful() const;
  // Whether any block or metadata piece has passed either way.
  bool exchangedData() const;
  bool remoteRejectsCancels() const;
  bool isPreferredDirection() const;
  bool hasPreferredNetworkOver(const PeerConn& r) const;
  bool ipv6() const;
  bool isUtp() const;
  std::string peerClientName() const;
  void sendInitialMessages();
  // The address the peer accepts connections at: for an incoming connection, the remote IP with
  // the listen port the peer announced.
  Result<IpPort> remoteDialAddrPort() const;

  // Peer exchange (torrent_pex.cpp).
  pp::PexPeerFlags pexPeerFlags() const;
  // The dial address as peer exchange lists it.
  Result<pp::NodeAddr> pexAddr() const;
  std::string pexStatus() const;
  // Enables peer exchange when the peer announced it.
  void initPex();

  // Writer.
  void startMessageWriter();
  bool write(const pp::Message& msg);
  void wroteMsg(const pp::Message& msg);
  void wroteBytes(std::int64_t n);
  void tickleWriter() { messageWriter.tickle(); }
  bool choke(const std::function<bool(const pp::Message&)>& write);
  void fillWriteBuffer();

  // Uploads.
  Error onReadRequest(const types::Request& r);
  void onPeerSentCancel(const types::Request& r);
  void reject(const types::Request& r);
  std::optional<std::int64_t> maximumPeerRequestChunkLength() const;
  void peerRequestDataReader(types::Request r, std::shared_ptr<peerRequestState> state);
  Result<std::vector<std::uint8_t>> readPeerRequestData(const types::Request& r);
  void peerRequestDataReadFailed(const Error& err, const types::Request& r);
  bool uploadAllowed() const;
  bool upload(const std::function<bool(const pp::Message&)>& write);
  bool sendChunk(const types::Request& r, const std::function<bool(const pp::Message&)>& write,
                 peerRequestState& state);
  void setRetryUploadTimer(Clock::duration d);
  // A reader task: reads queued requests until none is left or the connection closes.
  void uploadReadWorker();

  // The record.
  std::string connString;
  types::PeerID PeerID{};
  pp::PeerExtensionBits PeerExtensionBytes{};
  int PeerListenPort = 0;
  net::ConnPtr conn;
  // The byte stack: counting over the socket, the download rate limit, then (after the
  // handshakes) decryption, then the read deadline. Reads and writes go through r and w.
  std::unique_ptr<io::ReadWriter> counted;
  std::unique_ptr<io::Reader> rateLimited;
  std::unique_ptr<io::ReadWriter> encrypted;
  std::unique_ptr<io::ReadWriter> prefixed;
  // The counted reader and writer as one stream, which the stream encryption keeps using.
  std::unique_ptr<io::ReadWriter> joined;
  std::unique_ptr<io::Reader> deadlineR;
  io::Reader* r = nullptr;
  io::Writer* w = nullptr;
  peerConnMsgWriter messageWriter;
  std::optional<std::map<std::string, pp::ExtensionNumber>> PeerExtensionIDs;
  // The "metadata_size" of the peer's extended handshake (0: none), and whether it refused us a
  // metadata piece.
  std::int64_t metadataSizeAnnounced = 0;
  bool metadataRejected = false;
  pieceIndexBitmap _peerPieces;
  bool peerSentHaveAll = false;
  std::shared_ptr<alloclim::Limiter> peerRequestDataAllocLimiter = std::make_shared<alloclim::Limiter>();
  // The reader tasks working through pendingUploadReads.
  int activeUploadReads = 0;
  bool writerStarted = false;
  std::shared_ptr<std::atomic<bool>> uploadRetryArmed = std::make_shared<std::atomic<bool>>(false);
  bool requestTimerArmed = false;
  bool refreshTimerArmed = false;
  bool rejectRetryArmed = false;
  bool metadataTimerArmed = false;
  pex::connState pex;
  // The dials this peer's holepunch connect messages may start.
  rate::Limiter holepunchConnects{holepunch::relayConnectsPerSecond, holepunch::relayConnectsBurst};

 private:
  mutable std::mutex clientNameMu_;
  std::string peerClientName_;
  friend class Client;
};

using PeerConnPtr = std::shared_ptr<PeerConn>;

// The connection set-up: a new connection around nc, with its stack of reader and writer.
PeerConnPtr newConnection(Client& cl, net::ConnPtr nc, newConnectionOpts opts);

// "%s-%s" of the local and remote address.
std::string regularNetConnPeerConnConnString(const net::Conn& nc);

}  // namespace torrent
