#pragma once
// The torrent record: one per info hash, held by its Client. Nearly every field belongs to the
// client lock; the exceptions say so. Operations spelt in lower case expect the lock held,
// exported ones take it themselves.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/sync.h"
#include "torrent/block_checking_writer.h"
#include "torrent/conn_stats.h"
#include "torrent/httpget/httpget.h"
#include "torrent/io/io.h"
#include "torrent/log/logger.h"
#include "torrent/metainfo/info.h"
#include "torrent/metainfo/metainfo.h"
#include "torrent/net/ip.h"
#include "torrent/peer_info.h"
#include "torrent/piece_state.h"
#include "torrent/peer_protocol/decoder.h"
#include "torrent/peer_protocol/message.h"
#include "torrent/peer_protocol/ut-holepunch/ut_holepunch.h"
#include "torrent/pex/feed.h"
#include "torrent/pubsub/pubsub.h"
#include "torrent/request_strategy/request_strategy.h"
#include "torrent/segments/segments.h"
#include "torrent/storage/storage.h"
#include "torrent/typed_roaring/bitmap.h"
#include "torrent/types/infohash/infohash.h"
#include "torrent/types/types.h"

namespace torrent {

class Client;
class Torrent;
class Peer;
class PeerConn;
class File;
class reader;
class torrentTrackerAnnouncer;
namespace url {
struct URL;
}
namespace tracker {
struct AnnounceRequest;
struct AnnounceEvent;
}  // namespace tracker
class DhtServer;
class DhtAnnounce;
namespace webseed {
struct Client;
}
// Sets up a web seed's HTTP client beyond its defaults.
using WebseedOpt = std::function<void(webseed::Client&)>;

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

// p x C + begin / chunk size: one number per chunk, as if every piece had C chunks.
using RequestIndex = std::uint32_t;
using pieceIndexBitmap = typed_roaring::Bitmap<std::uint32_t>;
using requestIndexBitmap = typed_roaring::Bitmap<RequestIndex>;

inline constexpr std::uint32_t defaultChunkSize = 16384;
// How long an established connection may go without moving data before a waiting peer may take
// its place.
inline constexpr std::chrono::seconds idleConnGrace{5};

// A block inside a piece, and the piece.
struct chunkRequest {
  std::uint32_t Index = 0;
  std::uint32_t Begin = 0;
  std::uint32_t Length = 0;
  friend bool operator==(const chunkRequest&, const chunkRequest&) = default;
};

// The request holding byte off of a torrent of the given length; none outside [0, length).
std::optional<chunkRequest> torrentOffsetRequest(std::int64_t length, std::int64_t pieceSize, std::int64_t chunkSize,
                                                 std::int64_t off);

// The storage lock: hashers share it, the storage's close takes it alone and waits for them.
// Unlike std::shared_mutex its shared side may be released by another thread than the one that
// took it: a hasher's is taken when the hasher is started and released by the hasher's task.
class storageRWLock {
 public:
  void lock_shared();
  void unlock_shared();
  void lock();
  void unlock();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int readers_ = 0;
  int waitingWriters_ = 0;
  bool writer_ = false;
};

// How far a peer is trusted when the suppliers of a failed piece are ranked: peers supplied as
// trusted first, then by pieces they helped pass minus pieces they helped fail.
struct connectionTrust {
  bool Implicit = false;
  std::int64_t NetGoodPiecesDirted = 0;
  bool Less(const connectionTrust& r) const {
    if (Implicit != r.Implicit) return r.Implicit;
    return NetGoodPiecesDirted < r.NetGoodPiecesDirted;
  }
  // "{false -1}".
  std::string String() const;
};

// What a piece keeps of a peer that supplied some of its data and has closed since: enough for
// the peer to answer for that data when the piece is checked.
struct departedDirtier {
  std::string name;
  std::optional<net::IP> ip;
  connectionTrust trust;
};

class Piece {
 public:
  Piece(Torrent* t, int index);
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;

  // "<info hash hex>/<index>".
  std::string String() const;
  metainfo::Piece Info() const;
  storage::Piece Storage() const;
  void Flush();
  PieceState State();
  void SetPriority(PiecePriority prio);
  void UpdateCompletion();
  // Forces a new hash check and returns once it has finished.
  void VerifyData();
  int Index() const { return index; }

  // Client lock held.
  // Whether the results of checks up to the target count have been applied.
  bool verifiedSince(std::int64_t target) const;
  std::int64_t length() const;
  int numChunks() const;
  int numDirtyChunks() const;
  bool chunkIndexDirty(int chunk) const;
  void unpendChunkIndex(int chunk);
  void pendChunkIndex(int chunk);
  std::int64_t numDirtyBytes() const;
  std::int64_t bytesLeft() const;
  bool allChunksDirty() const;
  RequestIndex requestIndexOffset() const;
  int availability() const;

  // pendingWritesMutex only; waitNoPendingWrites never with the client lock held.
  void incrementPendingWrites();
  void decrementPendingWrites();
  void waitNoPendingWrites();

  std::array<std::uint8_t, 20> hash{};
  Torrent* t;
  int index;
  std::vector<File*> files;
  ostrim::BroadcastCond readerCond;
  std::int64_t numVerifies = 0;
  bool hashing = false;
  bool marking = false;
  bool storageCompletionOk = false;
  PieceState publicPieceState;
  PiecePriority priority = PiecePriority::None;
  int relativeAvailability = 0;
  std::mutex pendingWritesMutex;
  int pendingWrites = 0;
  std::condition_variable noPendingWrites;
  // The open peers that supplied data for the piece since it was last cleared, and those that
  // have closed since.
  std::set<Peer*> dirtiers;
  std::vector<departedDirtier> departedDirtiers;
  bool hasDirtiers() const { return !dirtiers.empty() || !departedDirtiers.empty(); }
};

// Bytes of a file inside one piece, and that piece's state.
struct FilePieceState {
  std::int64_t Bytes = 0;
  PieceState State;
};

class Reader;

class File {
 public:
  File(Torrent* t, std::string path, std::int64_t offset, std::int64_t length, metainfo::FileInfo fi,
       std::string displayPath)
      : t(t), path(std::move(path)), offset(offset), length(length), fi(std::move(fi)),
        displayPath(std::move(displayPath)) {}

  Torrent& Torrent_() const { return *t; }
  std::int64_t Offset() const { return offset; }
  std::int64_t Length() const { return length; }
  const std::string& Path() const { return path; }
  const metainfo::FileInfo& FileInfo() const { return fi; }
  const std::string& DisplayPath() const { return displayPath; }
  int BeginPieceIndex() const;
  int EndPieceIndex() const;
  PiecePriority Priority() const;
  void SetPriority(PiecePriority p);
  void Download() { SetPriority(PiecePriority::Normal); }
  void Cancel() { SetPriority(PiecePriority::None); }
  std::unique_ptr<Reader> NewReader();
  std::int64_t BytesCompleted() const;
  std::vector<FilePieceState> State() const;

  // Client lock held.
  std::int64_t bytesLeft() const;
  void setPriorityLocked(PiecePriority p);

  Torrent* t;
  std::string path;
  std::int64_t offset;
  std::int64_t length;
  metainfo::FileInfo fi;
  std::string displayPath;
  PiecePriority prio = PiecePriority::None;
};

struct ReadaheadContext {
  std::int64_t ContiguousReadStartPos = 0;
  std::int64_t CurrentPos = 0;
};
using ReadaheadFunc = std::function<std::int64_t(ReadaheadContext)>;

// A seekable stream over a byte range of a torrent whose position steers piece priorities. Used
// by one thread at a time, and closed or destroyed before the torrent's client is.
class Reader : public io::Reader {
 public:
  virtual Error Close() = 0;
  io::IoResult Read(std::span<std::uint8_t> buf) override = 0;
  virtual io::IoResult ReadContext(const ostrim::Context& ctx, std::span<std::uint8_t> buf) = 0;
  // whence 0: from the range's start, 1: from the position, 2: from the range's end.
  virtual Result<std::int64_t> Seek(std::int64_t offset, int whence) = 0;
  virtual void SetReadahead(std::int64_t n) = 0;
  virtual void SetReadaheadFunc(ReadaheadFunc f) = 0;
  virtual void SetResponsive() = 0;
};

// "torrent closed", "torrent networking disabled", "bad whence".
const Error& ErrTorrentClosed();
const Error& ErrTorrentNetworkingDisabled();
const Error& ErrBadWhence();

struct TorrentSpec {
  std::vector<std::vector<std::string>> Trackers;
  infohash::T InfoHash{};
  std::optional<std::vector<std::uint8_t>> InfoBytes;
  std::string DisplayName;
  std::vector<std::string> Webseeds;
  std::vector<std::string> DhtNodes;
  std::vector<std::string> PeerAddrs;
  std::vector<std::string> Sources;
  std::uint32_t ChunkSize = 0;
  std::shared_ptr<storage::ClientImpl> Storage;
  bool DisableInitialPieceCheck = false;
  bool DisallowDataUpload = false;
  bool DisallowDataDownload = false;
};

struct AddTorrentOpts {
  infohash::T InfoHash{};
  std::shared_ptr<storage::ClientImpl> Storage;
  std::uint32_t ChunkSize = 0;
  std::optional<std::vector<std::uint8_t>> InfoBytes;
};

Result<TorrentSpec> TorrentSpecFromMagnetUri(std::string_view uri);
// The TorrentSpec is returned together with an error when the info does not decode.
std::pair<TorrentSpec, Error> TorrentSpecFromMetaInfoErr(const metainfo::MetaInfo& mi);

// A candidate peer address given as text.
struct StringAddr {
  std::string s;
  std::string Network() const { return {}; }
  std::string String() const { return s; }
};

class Torrent : public std::enable_shared_from_this<Torrent> {
 public:
  Torrent(Client* cl, infohash::T ih);
  virtual ~Torrent();
  Torrent(const Torrent&) = delete;
  Torrent& operator=(const Torrent&) = delete;

  // Identity, info and naming.
  const infohash::T& InfoHash() const { return infoHash; }
  // Set once the info is known.
  std::shared_ptr<const ostrim::Event> GotInfo() const;
  std::shared_ptr<const metainfo::Info> Info() const;
  std::string Name() const { return name(); }
  void SetDisplayName(std::string dn);
  std::string String() const;
  std::int64_t Length() const { return _length.value_or(0); }
  int NumPieces() const;
  const std::vector<std::unique_ptr<File>>& Files() const { return files; }
  // None for an index outside [0, NumPieces()).
  torrent::Piece* Piece(int i) {
    return i >= 0 && static_cast<std::size_t>(i) < pieces.size() ? pieces[static_cast<std::size_t>(i)].get() : nullptr;
  }
  metainfo::MetaInfo Metainfo();
  Error SetInfoBytes(std::span<const std::uint8_t> b);
  Error MergeSpec(const TorrentSpec& spec);
  void UseSources(const std::vector<std::string>& sources);

  // Progress and state.
  std::int64_t BytesCompleted();
  std::int64_t BytesMissing();
  // An error for an index outside [0, NumPieces()).
  Result<std::int64_t> PieceBytesMissing(int i);
  // The empty state for an index outside [0, NumPieces()).
  torrent::PieceState PieceState(int i);
  PieceStateRuns PieceStateRuns_();
  std::shared_ptr<pubsub::Subscription<PieceStateChange>> SubscribePieceStateChanges();
  TorrentStats Stats();
  bool Seeding();

  // Steering.
  void DownloadPieces(int begin, int end);
  void CancelPieces(int begin, int end);
  void DownloadAll();
  std::unique_ptr<Reader> NewReader();
  void VerifyData();
  void DisallowDataDownload();
  void AllowDataDownload();
  void DisallowDataUpload();
  void AllowDataUpload();
  void SetOnWriteChunkError(std::function<void(Error)> f);
  const ostrim::Event& Closed() const { return closed; }
  void Drop();

  // Peers.
  // Offers each as a candidate; gives how many were added.
  int AddPeers(const std::vector<PeerInfo>& ps);
  // cl's listen addresses as trusted candidates; gives how many were added.
  int AddClientPeer(Client& cl);
  std::vector<std::shared_ptr<PeerConn>> PeerConns();
  std::vector<std::shared_ptr<Peer>> WebseedPeerConns();
  // A web seed per URL not yet known, each set up with opts (webseed/peer.cpp).
  void AddWebSeeds(const std::vector<std::string>& urls, const std::vector<WebseedOpt>& opts = {});
  // Every peer known: candidates, attempts in progress and connections (possibly repeated).
  std::vector<PeerInfo> KnownSwarm();

  // What the client reaches into (client lock held unless said).
  bool haveInfo() const { return info != nullptr; }
  std::int64_t length() const { return *_length; }
  std::int64_t bytesLeft() const;
  virtual void writeStatus(std::string& out) const;
  virtual Error close(ostrim::WaitGroup& wg);
  // Under nameMu only.
  std::string name() const;

  // Info arrival.
  Error setInfoBytesLocked(std::span<const std::uint8_t> b);
  Error setInfo(std::shared_ptr<const metainfo::Info> info);
  void makePieces();
  void onSetInfo();
  void initFiles();
  metainfo::MetaInfo newMetaInfo() const;
  bool updatePieceCompletion(int i);
  torrent::PieceState pieceState(int i) const;
  // Without the client lock.
  io::IoResult readAt(std::span<std::uint8_t> b, std::int64_t off);

  // Pieces and chunks.
  // The caller knows i is a piece's index.
  torrent::Piece& piece(int i) { return *pieces[static_cast<std::size_t>(i)]; }
  int numPieces() const;
  std::int64_t pieceLength(int i) const;
  std::int64_t infoPieceLength() const { return info->PieceLength; }
  RequestIndex chunksPerRegularPiece() const { return _chunksPerRegularPiece; }
  bool pieceComplete(int i) const { return _completedPieces.Contains(static_cast<std::uint32_t>(i)); }
  storage::Completion pieceCompleteUncached(int i);
  bool haveAllPieces() const;
  int numPiecesCompleted() const { return static_cast<int>(_completedPieces.GetCardinality()); }
  std::vector<bool> bitfield() const;
  bool haveChunk(const chunkRequest& r) const;
  bool piecePartiallyDownloaded(int i) const;
  int pieceNumPendingChunks(int i) const;
  void pendRequest(RequestIndex r);
  void pendAllChunkSpecs(int i);
  std::optional<chunkRequest> offsetRequest(std::int64_t off) const;
  std::int64_t requestOffset(const chunkRequest& r) const;
  chunkRequest requestIndexToRequest(RequestIndex r) const;
  RequestIndex requestIndexFromRequest(const chunkRequest& r) const;
  chunkRequest chunkIndexSpec(int piece, int chunk) const;
  Error checkValidReceiveChunk(std::uint32_t index, std::uint32_t begin) const;
  Error writeChunk(int piece, std::int64_t begin, std::span<const std::uint8_t> data);
  void incPieceAvailability(int i);
  void decPieceAvailability(int i);
  PiecePriority purePriority(int i) const;
  PiecePriority uncachedPriority(int i) const;
  bool ignorePieceForRequests(int i) const { return !_pendingPieces.Contains(static_cast<std::uint32_t>(i)); }
  bool updatePiecePriorityNoTriggers(int i);
  void updatePiecePriority(int i, std::string_view reason);
  void updatePiecePriorities(int begin, int end, std::string_view reason);
  void updateAllPiecePriorities(std::string_view reason);
  void onPiecePendingTriggers(int i, std::string_view reason);
  void publishPieceStateChange(int i);
  void queuePublish(int i);
  void pieceCompletionChanged(int i, std::string_view reason);
  void updateComplete();
  void maybeNewConns();

  // Hashing.
  void queuePieceCheck(int i);
  void tryCreateMorePieceHashers();
  bool tryCreatePieceHasher();
  // Takes the next queued piece for a hasher (marked hashing, the storage lock's shared side
  // held for it); none when nothing is queued.
  std::optional<int> startHashingNext();
  std::optional<int> getPieceToHash() const;
  // Hashes first, then every piece queued by the time each ends.
  void pieceHasher(int first);
  // Hashes piece i and marks it; gives the piece it took next, if any.
  std::optional<int> hashOnePiece(int i);
  struct hashResult {
    infohash::T sum{};
    std::set<std::string> suspects;
    Error copyErr;
  };
  hashResult hashPiece(int i);
  void pieceHashed(int i, bool passed, Error hashIoErr);
  void onPieceCompleted(int i);
  void onIncompletePiece(int i);
  void cancelRequestsForPiece(int i);
  // Records that p wrote data into piece i.
  void addDirtier(Peer* p, int i);
  // p is closing: the pieces it touched keep what blames it.
  void retireDirtier(Peer& p);
  // Forgets who supplied piece i's data.
  void clearPieceTouchers(int i);
  // Blames the suppliers of piece i, which failed with all its chunks written: a sole untrusted
  // supplier is banned.
  void blameDirtiers(int i);
  void dropBannedPeers();

  // Readers.
  std::unique_ptr<Reader> newReader(std::int64_t offset, std::int64_t length);
  void addReader(reader* r);
  void deleteReader(reader* r);
  void readersChanged();
  void updateReaderPieces();
  void readerPosChanged(std::pair<int, int> from, std::pair<int, int> to);
  std::pair<int, int> byteRegionPieces(std::int64_t off, std::int64_t size) const;
  // Stops when f gives false; false when it was stopped.
  bool forReaderOffsetPieces(const std::function<bool(int begin, int end)>& f) const;

  // Status.
  torrent::PieceStateRuns pieceStateRuns() const;
  TorrentStats statsLocked() const;
  int numTotalPeers() const;
  int numConnectedSeeders() const;

  // Files, switches, close.
  void disallowDataDownloadLocked();
  void allowDataDownloadLocked();
  void disallowDataUploadLocked();
  void allowDataUploadLocked();
  bool seeding() const;
  void onWriteChunkErr(Error err);
  void allStats(const std::function<void(ConnStats&)>& f);
  void setChunkSize(std::uint32_t size);

  // Torrent sources.
  Error useActiveTorrentSource(const std::string& url);
  // Ends every source fetch: the info arrived or the torrent closed.
  void cancelSourceFetches();

  // Trackers (torrent_trackers.cpp).
  void updateWantPeersEvent();
  void addTrackers(const std::vector<std::vector<std::string>>& tiers);
  void startMissingTrackerScrapers();
  void startScrapingTracker(const std::string& s);
  // The announcer of a "ws" or "wss" tracker: this torrent's use of the shared tracker client.
  std::shared_ptr<torrentTrackerAnnouncer> startWebsocketAnnouncer(const url::URL& u, const std::string& text);
  bool wantPeers() const;
  // Client lock held, shared suffices.
  tracker::AnnounceRequest announceRequest(tracker::AnnounceEvent event) const;
  // One row per announcer for the status text: its URL (secrets redacted) and status line.
  std::vector<std::pair<std::string, std::string>> trackerStatusRows() const;
  std::map<std::string, std::shared_ptr<torrentTrackerAnnouncer>> trackerAnnouncers;
  bool wantPeersEventSet = false;
  bool trackerWakeSawInfo = false;
  // Broadcast when peers become wanted or unwanted, when the info arrives and on close: what a
  // waiting announcer recomputes its wait on.
  ostrim::BroadcastCond trackerWake;

  void addWebSeed(const std::string& url, const std::vector<WebseedOpt>& opts = {});
  // Holepunch rendezvous (torrent_holepunch.cpp): one message from c; asking relays to introduce
  // us to a, whose dials failed.
  Error handleReceivedUtHolepunchMsg(const peer_protocol::ut_holepunch::Msg& m, PeerConn& c);
  Error trySendHolepunchRendezvous(const IpPort& a);

  // The piece request order (requesting.cpp).
  void initPieceRequestOrder();
  void addRequestOrderPiece(int i);
  void updatePieceRequestOrderPiece(int i);
  void deletePieceRequestOrder();
  request_strategy::PieceRequestOrderState requestStrategyPieceOrderState(int i) const;
  // None while the storage is not open.
  request_strategy::PieceRequestOrder* getPieceRequestOrder() const;
  request_strategy::PieceRequestOrderKey pieceRequestOrderKey(int i) const;
  const void* clientPieceRequestOrderKey() const;
  bool hasStorageCap() const;
  // The peer holding request r, if any.
  Peer* requestingPeer(RequestIndex r) const;
  // Withdraws r from its holder; the holder, if any.
  Peer* cancelRequest(RequestIndex r);

  // Metadata exchange (metadata.cpp).
  Error setMetadataSize(std::int64_t size);
  void saveMetadataPiece(int index, std::span<const std::uint8_t> data);
  Error maybeCompleteMetadata();
  void invalidateMetadata();
  peer_protocol::Message newMetadataExtensionMessage(const PeerConn& c, std::int64_t msgType, std::int64_t piece,
                                         std::span<const std::uint8_t> data) const;
  int metadataPieceCount() const;
  // The connection metadata pieces are being fetched from, when it has gone or failed: the next
  // one that can serve them takes over.
  void metadataSourceGone(const PeerConn* c);

  // Candidate peers, attempts and admission (torrent_conns.cpp).
  void addPeer(const StringAddr& a, bool trusted);
  bool addPeer(const PeerInfo& p);
  int addPeers(const std::vector<PeerInfo>& ps);
  int openNewConns();
  int maxHalfOpen() const;
  int numHalfOpenAddrs() const { return static_cast<int>(halfOpen.size()); }
  void addHalfOpen(const std::string& addr, const std::shared_ptr<const PeerInfo>& key);
  bool hasPeerConnForAddr(const PeerRemoteAddr& addr) const;
  Error addPeerConn(const std::shared_ptr<PeerConn>& c);
  bool newConnsAllowed() const;
  bool needData() const;
  bool wantAnyConns() const;
  bool wantOutgoingConns() const;
  bool wantIncomingConns() const;
  bool deletePeerConn(const std::shared_ptr<PeerConn>& c);
  void dropConnection(const std::shared_ptr<PeerConn>& c);
  void decPeerPieceAvailability(Peer* p);

  // DHT announcing (torrent_dht.cpp). AnnounceToDht starts one announce: its done signal fires
  // once every peer it found has been added; stop ends it.
  struct DhtAnnounceHandle {
    std::shared_ptr<ostrim::Event> done;
    std::function<void()> stop;
    Error err;
  };
  DhtAnnounceHandle AnnounceToDht(const std::shared_ptr<DhtServer>& s);
  void dhtAnnouncer(const std::shared_ptr<DhtServer>& s);
  Error timeboxedAnnounceToDht(const std::shared_ptr<DhtServer>& s);
  void consumeDhtAnnouncePeers(DhtAnnounce& a);
  int SetMaxEstablishedConns(int m);
  std::chrono::nanoseconds getDialTimeoutUnlocked();
  std::chrono::nanoseconds dialTimeout() const;
  void logRunHandshookConn(const std::shared_ptr<PeerConn>& pc, bool logAll, log::Level defaultLevel);
  Error runHandshookConn(const std::shared_ptr<PeerConn>& c);
  std::vector<std::shared_ptr<PeerConn>> unclosedConns() const;
  std::shared_ptr<PeerConn> worstBadConn(worseConnLensOpts opts) const;
  void maybeDropMutuallyCompletePeer(Peer* p);
  void iterPeers(const std::function<void(Peer*)>& f) const;
  // Every peer (connections, then web seeds), held, for walks that may drop some.
  std::vector<std::shared_ptr<Peer>> peerRefs() const;

  // Peer exchange (torrent_pex.cpp): a connection established, or ended.
  void pexAdd(PeerConn& c);
  void pexDrop(PeerConn& c);

  // The record.
  prioritizedPeers peers;
  // Attempts in progress: address text, then attempt key (compared by identity).
  std::map<std::string, std::map<const PeerInfo*, std::shared_ptr<const PeerInfo>>> halfOpen;
  ConnStats stats;
  Client* cl;
  log::Logger logger;
  bool networkingEnabled = true;
  bool dataDownloadDisallowed = false;
  bool dataUploadDisallowed = false;
  std::function<void(Error)> userOnWriteChunkErr;
  ostrim::Event closed;
  std::vector<std::function<void()>> onClose;
  const infohash::T infoHash;
  std::vector<std::unique_ptr<torrent::Piece>> pieces;
  std::vector<int> pieceRequestOrder;
  // The holder of every outstanding request index and when it was made.
  struct requestHolder {
    Peer* peer = nullptr;
    std::chrono::steady_clock::time_point when{};
  };
  std::unordered_map<RequestIndex, requestHolder> requestState;
  // Scratch storage of request updates, reused by every peer's update under the client lock.
  std::vector<RequestIndex> requestIndexes;
  // A candidate of an update with its holder, looked up once rather than in every comparison:
  // held is 1 + its holder's place in requestCandidateHolders, 0 when nobody requested it. Only
  // requested chunks take a holder entry, so those stay as few as the requests outstanding.
  struct requestCandidate {
    RequestIndex index = 0;
    std::uint32_t held = 0;
  };
  std::vector<requestCandidate> requestCandidates;
  std::vector<requestHolder> requestCandidateHolders;
  std::vector<request_strategy::PieceRequestOrderState> requestPieceStates;
  // A subscriber that falls behind gets each piece's latest state in place of the ones it missed.
  pubsub::PubSub<PieceStateChange> pieceStateChanges{
      [](const PieceStateChange& c) { return static_cast<std::uint64_t>(c.Index); }};
  std::uint32_t chunkSize = defaultChunkSize;  // fixed before the first connection
  // Block buffers of chunkSize capacity that received Piece messages are read into and given back
  // to once written, so a steady download allocates none; shared by the torrent's connections.
  peer_protocol::BufferPool chunkPool{[this] {
    auto b = std::make_unique<std::vector<std::uint8_t>>();
    b->reserve(chunkSize);
    return b;
  }};
  std::optional<std::int64_t> _length;
  std::shared_ptr<storage::ClientImpl> storageOpener;
  std::optional<storage::Torrent> storage;
  storageRWLock storageLock;
  metainfo::MetaInfo metainfo;
  std::shared_ptr<const metainfo::Info> info;  // written under nameMu as well
  segments::Index fileIndex;
  std::vector<std::unique_ptr<File>> files;
  RequestIndex _chunksPerRegularPiece = 0;
  std::set<std::shared_ptr<PeerConn>> conns;
  std::set<Peer*> connsWithAllPieces;
  int maxEstablishedConns = 0;
  std::map<std::string, std::shared_ptr<Peer>> webSeeds;
  int numDHTAnnounces = 0;
  mutable std::shared_mutex nameMu;
  std::string displayName;
  std::vector<std::uint8_t> metadataBytes;
  std::optional<std::vector<bool>> metadataCompletedChunks;
  // Why the last info that hashed right could not be installed (storage, validation); shown in
  // the status until an install succeeds.
  Error infoInstallError;
  // The one connection the metadata is fetched from at a time, so that a failed hash names
  // the peer that sent it.
  std::weak_ptr<PeerConn> metadataSource;
  std::shared_ptr<ostrim::Event> gotMetainfoC;  // under nameMu
  std::set<reader*> readers;
  pieceIndexBitmap _readerNowPieces;
  pieceIndexBitmap _readerReadaheadPieces;
  pieceIndexBitmap _pendingPieces;
  pieceIndexBitmap _completedPieces;
  pieceIndexBitmap piecesQueuedForHash;
  int activePieceHashes = 0;
  bool initialPieceCheckDisabled = false;
  requestIndexBitmap dirtyChunks;
  bool Complete = false;
  // Source URLs being fetched, with what cancels each fetch; not under the client lock.
  std::mutex activeSourcesMu;
  std::map<std::string, std::function<void()>> activeSources;
  SmartBanCache smartBanCache;
  pex::feed pex;
  bool disableTriggers = false;

 private:
  std::array<std::uint8_t, 8> smartBanSalt_{};
};

// The metainfo document at url (one bencoded value; bytes after it are not read).
Result<metainfo::MetaInfo> getTorrentSource(const ostrim::Context& ctx, const std::string& url,
                                            const httpget::Options& httpClient);

}  // namespace torrent
