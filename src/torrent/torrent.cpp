/*
 * Carries a torrent from a bare info hash to a working set of files and pieces, and later to its
 * close. Info bytes are checked against the hash and decoded, then setInfo opens the storage and
 * builds the layout, and onSetInfo connects that layout to peers, the request order and the hash
 * checks. After that the storage's answers are copied into the completion bitmap by
 * updatePieceCompletion, from which state and progress are reported. The exported calls mostly
 * take the client lock and hand over to lower-case ones that expect it held. Closing the storage
 * runs as a task of its own, because it has to wait for the hashers.
 */
#include "torrent/torrent.h"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/fatal.h"
#include "base/format.h"
#include "torrent/bencode/bencode.h"
#include "torrent/client.h"
#include "torrent/peer_conn.h"

namespace torrent {

const Error& ErrTorrentClosed() {
  static const Error e = ostrim::NewError("torrent closed");
  return e;
}
const Error& ErrTorrentNetworkingDisabled() {
  static const Error e = ostrim::NewError("torrent networking disabled");
  return e;
}
const Error& ErrBadWhence() {
  static const Error e = ostrim::NewError("bad whence");
  return e;
}

// A waiting writer holds back new readers, so a steady run of hashers cannot put off the storage's
// close for ever. A holder of the shared side must not take it again: with a writer waiting, both
// would block.
void storageRWLock::lock_shared() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !writer_ && waitingWriters_ == 0; });
  ++readers_;
}

void storageRWLock::unlock_shared() {
  std::lock_guard lock(mu_);
  // Only writers wait for the readers to drain, but both kinds sleep on one condition, so all are
  // woken; waking just one could pick a reader that goes back to sleep.
  if (--readers_ == 0) cv_.notify_all();
}

void storageRWLock::lock() {
  std::unique_lock lock(mu_);
  // Counted before the wait, since this count is what stops new readers from entering.
  ++waitingWriters_;
  cv_.wait(lock, [&] { return !writer_ && readers_ == 0; });
  --waitingWriters_;
  writer_ = true;
}

void storageRWLock::unlock() {
  std::lock_guard lock(mu_);
  writer_ = false;
  cv_.notify_all();
}

namespace {

std::array<std::uint8_t, 8> secureRandomSalt() {
  std::array<std::uint8_t, 8> salt{};
  std::size_t got = 0;
  // getrandom may be interrupted by a signal or give fewer bytes than asked for, so the loop goes
  // on from what it has; any other failure stops the program.
  while (got < salt.size()) {
    const ssize_t n = ::getrandom(salt.data() + got, salt.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      ostrim::fatal("getrandom failed");
    }
    got += static_cast<std::size_t>(n);
  }
  return salt;
}

}  // namespace

Torrent::Torrent(Client* cl, infohash::T ih) : cl(cl), infoHash(ih) {
  logger = cl->logger.WithDefaultLevel(log::Level::Debug);
  gotMetainfoC = std::make_shared<ostrim::Event>();
  maxEstablishedConns = cl->config ? cl->config->EstablishedConnsPerTorrent : 0;
  smartBanSalt_ = secureRandomSalt();
  // The salt is copied into the function and hashed ahead of the block, so equal blocks give equal
  // values within this torrent, but values from different torrents cannot be compared.
  smartBanCache.Hash = [salt = smartBanSalt_](std::span<const std::uint8_t> block) {
    XXH64_state_t st;
    XXH64_reset(&st, 0);
    XXH64_update(&st, salt.data(), salt.size());
    XXH64_update(&st, block.data(), block.size());
    return static_cast<std::uint64_t>(XXH64_digest(&st));
  };
  smartBanCache.Init();
}

Torrent::~Torrent() = default;

// Zero selects the default. Call it before the info is installed: setInfo derives the chunks per
// piece from this size and they are not worked out again here.
void Torrent::setChunkSize(std::uint32_t size) { chunkSize = size == 0 ? defaultChunkSize : size; }

std::shared_ptr<const ostrim::Event> Torrent::GotInfo() const {
  std::shared_lock lock(nameMu);
  return gotMetainfoC;
}

std::shared_ptr<const metainfo::Info> Torrent::Info() const {
  std::shared_lock lock(nameMu);
  return info;
}

// The info's name wins over the display name, and the info hash stands in when neither is there.
// It takes nameMu itself, so the caller must not hold that lock.
std::string Torrent::name() const {
  std::shared_lock lock(nameMu);
  if (info) return info->BestName();
  if (!displayName.empty()) return displayName;
  return "infohash:" + infoHash.HexString();
}

void Torrent::SetDisplayName(std::string dn) {
  std::unique_lock lock(nameMu);
  if (info) return;
  displayName = std::move(dn);
}

std::string Torrent::String() const {
  const std::string n = name();
  // Only an info whose own name is empty leads here, because without an info the name is never
  // empty.
  if (n.empty()) return infoHash.HexString();
  return ostrim::Sprintf("%q", n);
}

int Torrent::NumPieces() const { return numPieces(); }

int Torrent::numPieces() const { return info ? info->NumPieces() : 0; }

Error Torrent::SetInfoBytes(std::span<const std::uint8_t> b) {
  std::lock_guard lock(cl->_mu);
  return setInfoBytesLocked(b);
}

// The order is hash, decode, install, announce. A wrong hash leaves the recorded install error
// alone, as those bytes say nothing about this torrent's info; a decoding or install failure is
// recorded for the status.
Error Torrent::setInfoBytesLocked(std::span<const std::uint8_t> b) {
  if (infohash::HashBytes(b) != infoHash) return ostrim::NewError("info bytes have wrong hash");
  auto decoded = std::make_shared<metainfo::Info>();
  if (Error err = bencode::Unmarshal(b, decoded.get())) {
    infoInstallError = ostrim::Errorf("error unmarshalling info bytes: %s", err);
    return infoInstallError;
  }
  // With an info already installed only the raw bytes are replaced. Installing again would rebuild
  // the pieces and lose their state.
  if (info) {
    metadataBytes.assign(b.begin(), b.end());
    metadataCompletedChunks.reset();
    return nullptr;
  }
  // Until the info is installed the metadata state stays as it was (sized, with its pieces), so
  // that after a failed install the pieces are fetched again rather than left with nothing to
  // index.
  if (Error err = setInfo(std::move(decoded))) {
    infoInstallError = err;
    return err;
  }
  infoInstallError = nullptr;
  metadataBytes.assign(b.begin(), b.end());
  metadataCompletedChunks.reset();
  onSetInfo();
  return nullptr;
}

// Everything that can fail comes before the info is published, so after an error the torrent still
// has no info and a later attempt can start afresh.
Error Torrent::setInfo(std::shared_ptr<const metainfo::Info> newInfo) {
  if (Error err = metainfo::ValidateInfo(*newInfo)) return ostrim::Errorf("bad info: %s", err);
  if (storageOpener) {
    auto opened = storage::Client(storageOpener).OpenTorrent(newInfo.get(), infoHash);
    if (!opened) return ostrim::Errorf("error opening torrent storage: %s", opened.error());
    storage.emplace(std::move(*opened));
  }
  {
    // The info is written with both the client lock and nameMu held, so holding either one is
    // enough to read it.
    std::unique_lock lock(nameMu);
    info = newInfo;
    displayName.clear();
  }
  const auto pieceLength32 = static_cast<std::uint32_t>(info->PieceLength);
  // Rounds up so that a short last chunk counts: a 40000-byte piece with 16384-byte chunks gives
  // (40000 + 16383) / 16384 = 3.
  _chunksPerRegularPiece = (pieceLength32 + chunkSize - 1) / chunkSize;
  updateComplete();
  std::vector<std::int64_t> lengths;
  // The lengths are taken in the order initFiles uses, so a position in fileIndex is also a
  // position in files.
  for (const auto& f : info->UpvertedFiles()) lengths.push_back(f.Length);
  fileIndex = segments::NewIndex(lengths);
  // The files must exist before makePieces, which gives each piece pointers to those it overlaps.
  initFiles();
  _length = std::accumulate(lengths.begin(), lengths.end(), std::int64_t{0});
  makePieces();
  return nullptr;
}

void Torrent::makePieces() {
  const int n = info->NumPieces();
  pieces.clear();
  pieces.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto p = std::make_unique<torrent::Piece>(this, i);
    // The info holds the piece hashes end to end, 20 bytes each, so piece 2 has bytes 40 to 59.
    // The index is widened before multiplying so the product cannot overflow an int.
    std::copy_n(info->Pieces.begin() + static_cast<std::ptrdiff_t>(i) * 20, 20, p->hash.begin());
    const std::int64_t start = static_cast<std::int64_t>(i) * info->PieceLength;
    const std::int64_t end = start + pieceLength(i);
    // Files ending at or before the piece's start are passed over. With 10-byte pieces and files
    // of 4, 0 and 12 bytes, piece 0 lists all three, while piece 1, starting at 10, skips the
    // first two and lists only the last.
    std::size_t first = 0;
    while (first < files.size() && files[first]->offset + files[first]->length <= start) ++first;
    if (first == files.size()) first = 0;
    for (std::size_t j = first; j < files.size(); ++j) {
      // These are plain pointers owned by the torrent's file list, so rebuilding that list means
      // rebuilding the pieces too.
      p->files.push_back(files[j].get());
      if (files[j]->offset + files[j]->length >= end) break;
      // When the files run out before the piece's end, the piece lists no files at all rather than
      // some of them.
      if (j + 1 == files.size()) p->files.clear();
    }
    pieces.push_back(std::move(p));
  }
}

// Runs once, after setInfo has succeeded. The piece states and request order are set up first,
// then each piece is filled in, then waiters are told, and only at the end do peers get to act on
// the new layout.
void Torrent::onSetInfo() {
  const int n = numPieces();
  pieceRequestOrder.resize(static_cast<std::size_t>(n));
  std::iota(pieceRequestOrder.begin(), pieceRequestOrder.end(), 0);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::shuffle(pieceRequestOrder.begin(), pieceRequestOrder.end(), rng);
  initPieceRequestOrder();
  requestPieceStates.assign(static_cast<std::size_t>(n), {});
  // Indexes peers announced beyond the last piece go before anything is counted from them.
  for (const auto& c : conns) c->trimToPieceCount(n);
  for (int i = 0; i < n; ++i) {
    int relative = 0;
    iterPeers([&](Peer* p) {
      // Peers that have every piece are left out, since they would add the same amount to each
      // piece's count.
      if (!connsWithAllPieces.contains(p) && p->peerHasPiece(i)) ++relative;
    });
    pieces[static_cast<std::size_t>(i)]->relativeAvailability = relative;
    // The piece joins the request order before its completion is looked up, because
    // updatePieceCompletion updates its place there.
    addRequestOrderPiece(i);
    updatePieceCompletion(i);
    // A hash check is queued only where the storage does not know the piece's state; a known
    // answer, complete or not, is taken as it is.
    if (!initialPieceCheckDisabled && !pieces[static_cast<std::size_t>(i)]->storageCompletionOk) queuePieceCheck(i);
  }
  cl->event.notify_all();
  {
    std::shared_lock lock(nameMu);
    // Set only now, so whoever waits on GotInfo finds the files, the pieces and their first
    // completion state in place. The shared lock is enough, as the event is signalled and the
    // pointer to it is not replaced.
    gotMetainfoC->set();
  }
  cancelSourceFetches();
  updateWantPeersEvent();
  requestState.clear();
  tryCreateMorePieceHashers();
  // Over a copy: learning the piece count can show a peer mutually complete, and drop it.
  std::vector<Peer*> peersNow;
  iterPeers([&](Peer* p) { peersNow.push_back(p); });
  // Holds the connections for the length of the walk, so one dropped by an earlier step is found
  // closed and skipped instead of being freed under the loop.
  const std::vector<std::shared_ptr<PeerConn>> keep(conns.begin(), conns.end());
  for (Peer* p : peersNow) {
    if (p->closed.isSet()) continue;
    p->onGotInfo(*info);
    // A peer that already has a reason set is left to that update; the others are updated here at
    // once.
    if (p->needRequestUpdate.empty()) {
      p->needRequestUpdate = "onSetInfo";
      p->handleUpdateRequests();
    }
  }
}

// Lays the files end to end: lengths 4, 0 and 12 get offsets 0, 4 and 4. A file without path
// components has just the torrent's name as its path.
void Torrent::initFiles() {
  files.clear();
  std::int64_t offset = 0;
  for (const auto& fi : info->UpvertedFiles()) {
    std::string path = info->BestName();
    for (const auto& c : fi.BestPath()) path += "/" + c;
    files.push_back(std::make_unique<File>(this, std::move(path), offset, fi.Length, fi, fi.DisplayPath(*info)));
    offset += fi.Length;
  }
}

metainfo::MetaInfo Torrent::newMetaInfo() const {
  metainfo::MetaInfo mi;
  mi.CreationDate = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  mi.Comment = "dynamic metainfo from client";
  mi.CreatedBy = std::string(metainfo::kCreatedBy);
  mi.AnnounceList = metainfo::Clone(metainfo.UpvertedAnnounceList());
  // Before the info is installed metadataBytes may hold only part of it, so the bytes are left out
  // until then.
  if (info) mi.InfoBytes = bencode::Bytes(metadataBytes);
  for (const auto& [url, peer] : webSeeds) mi.UrlList.push_back(url);
  return mi;
}

metainfo::MetaInfo Torrent::Metainfo() {
  SharedClientLock lock(cl->_mu);
  return newMetaInfo();
}

// Brings the cached state of piece i in line with the storage and tells whether anything changed.
// The piece must already exist.
bool Torrent::updatePieceCompletion(int i) {
  auto& p = *pieces[static_cast<std::size_t>(i)];
  const storage::Completion c = pieceCompleteUncached(i);
  // Compared before the bitmap and flag below are overwritten, as it needs their old values. An
  // error from the storage counts as a change even when both flags are the same.
  const bool changed = c.Complete != pieceComplete(i) || c.Ok != p.storageCompletionOk || c.Err;
  p.storageCompletionOk = c.Ok;
  if (c.Complete) {
    _completedPieces.Add(static_cast<std::uint32_t>(i));
    openNewConns();
  } else {
    _completedPieces.Remove(static_cast<std::uint32_t>(i));
  }
  updatePieceRequestOrderPiece(i);
  updateComplete();
  if (c.Complete && p.hasDirtiers()) logger.Printf("marked piece %v complete but still has dirtiers", i);
  if (changed) pieceCompletionChanged(i, "Torrent.updatePieceCompletion");
  return changed;
}

torrent::PieceState Torrent::pieceState(int i) const {
  const auto& p = *pieces[static_cast<std::size_t>(i)];
  torrent::PieceState s;
  s.Priority = uncachedPriority(i);
  // Completion comes from the cached values, so asking for the state does not query the storage.
  s.Completion.Complete = pieceComplete(i);
  s.Completion.Ok = p.storageCompletionOk;
  s.QueuedForHash = piecesQueuedForHash.Contains(static_cast<std::uint32_t>(i));
  s.Hashing = p.hashing;
  s.Checking = s.QueuedForHash || s.Hashing;
  s.Marking = p.marking;
  s.Partial = !s.Completion.Complete && piecePartiallyDownloaded(i);
  return s;
}

// Reads across piece borders: with 10-byte pieces, 5 bytes at offset 8 are 2 from piece 0 and 3
// from the start of piece 1. The info must be known. The result may hold both bytes and an error.
io::IoResult Torrent::readAt(std::span<std::uint8_t> b, std::int64_t off) {
  io::IoResult total;
  const std::int64_t pl = info->PieceLength;
  while (!b.empty()) {
    const auto pi = static_cast<std::size_t>(off / pl);
    if (pi >= pieces.size()) {
      total.err = io::ErrEOF();
      break;
    }
    auto& p = *pieces[pi];
    // Blocks still being written must reach the storage first, or the read could return the old
    // bytes. This can block, which is why the client lock must not be held.
    p.waitNoPendingWrites();
    const io::IoResult r = p.Storage().ReadAt(b, off - static_cast<std::int64_t>(pi) * pl);
    total.err = r.err;
    // A partial read goes round again from the new offset, where it either moves on or gets zero
    // bytes with the error. The storage wrapper never gives zero bytes without an error for a
    // non-empty buffer, so the loop always advances or ends.
    if (r.n == 0) break;
    total.n += r.n;
    off += static_cast<std::int64_t>(r.n);
    b = b.subspan(r.n);
  }
  return total;
}

// Expects the client lock. The storage may still be open on return: wg is done once it has closed,
// and since the task refers to wg, the caller must keep it alive until the wait is over.
Error Torrent::close(ostrim::WaitGroup& wg) {
  if (closed.isSet()) return ostrim::NewError("already closed");
  // Set ahead of the rest, so that what runs below already sees the torrent as closed.
  closed.set();
  cancelSourceFetches();
  for (auto& f : onClose) f();
  // Each connection's own task sees the close when it next takes the lock, and removes itself;
  // dials and handshakes under way for this torrent end now rather than at their deadlines.
  for (const auto& c : std::vector<std::shared_ptr<PeerConn>>(conns.begin(), conns.end())) c->close();
  for (const auto& [url, ws] : webSeeds) ws->close();
  cl->cancelAttempts(this);
  pex.Reset();
  if (storage) {
    // Counted before the task starts, so that a wait cannot return before the task is known.
    wg.add(1);
    cl->spawn([self = shared_from_this(), &wg] {
      // Waits for every running hasher to give up its shared side, which is why it happens in a
      // task and not under the caller's client lock. The captured reference keeps the torrent
      // alive meanwhile.
      self->storageLock.lock();
      if (self->storage->impl.Close) {
        if (Error err = self->storage->impl.Close()) {
          self->logger.Levelf(log::Level::Warning, "error closing storage: %v", err);
        }
      }
      self->storageLock.unlock();
      wg.done();
    });
    deletePieceRequestOrder();
  }
  for (const auto& p : pieces) {
    // A count other than zero stops the program, so this check has to follow the closing of the
    // peers above.
    if (p->relativeAvailability != 0) {
      ostrim::fatalf("piece %v has relative availability %v", p->index, p->relativeAvailability);
    }
    // Readers blocked on a piece learn that the torrent closed.
    p->readerCond.broadcast();
  }
  cl->event.notify_all();
  pieceStateChanges.Close();
  updateWantPeersEvent();
  return nullptr;
}

void Torrent::Drop() {
  ostrim::WaitGroup wg;
  Error err;
  {
    std::lock_guard lock(cl->_mu);
    err = cl->dropTorrent(infoHash, wg);
  }
  // Waits with the client lock released, so hashers that need it can finish and let the storage
  // close. Drop must therefore not be called with that lock held.
  wg.wait();
  if (err) logger.Levelf(log::Level::Debug, "dropping torrent: %v", err);
}

std::int64_t Torrent::BytesCompleted() {
  SharedClientLock lock(cl->_mu);
  // Without an info there is no length to read, so this answers before length() is reached.
  if (!info) return 0;
  return length() - bytesLeft();
}

std::int64_t Torrent::BytesMissing() {
  SharedClientLock lock(cl->_mu);
  return bytesLeft();
}

Result<std::int64_t> Torrent::PieceBytesMissing(int i) {
  SharedClientLock lock(cl->_mu);
  const torrent::Piece* p = Piece(i);
  if (!p) return std::unexpected(ostrim::Errorf("piece index %v out of range", i));
  return p->bytesLeft();
}

torrent::PieceState Torrent::PieceState(int i) {
  SharedClientLock lock(cl->_mu);
  // The lower-case pieceState indexes without a check, so a bad index has to be caught here.
  if (!Piece(i)) return {};
  return pieceState(i);
}

torrent::PieceStateRuns Torrent::PieceStateRuns_() {
  SharedClientLock lock(cl->_mu);
  return pieceStateRuns();
}

std::shared_ptr<pubsub::Subscription<PieceStateChange>> Torrent::SubscribePieceStateChanges() {
  return pieceStateChanges.Subscribe();
}

TorrentStats Torrent::Stats() {
  SharedClientLock lock(cl->_mu);
  return statsLocked();
}

bool Torrent::Seeding() {
  SharedClientLock lock(cl->_mu);
  return seeding();
}

// By default a torrent counts as seeding even while it downloads. With DisableAggressiveUpload it
// does so only once the info is known and no piece is pending.
bool Torrent::seeding() const {
  if (closed.isSet() || dataUploadDisallowed) return false;
  if (cl->config->NoUpload || !cl->config->Seed) return false;
  if (cl->config->DisableAggressiveUpload) return info && _pendingPieces.IsEmpty();
  return true;
}

// The range is half open and cut to the pieces there are: -2 to 100 on a 5-piece torrent covers 0
// to 4, and before the info arrives it covers none. A piece that already has a priority keeps it.
void Torrent::DownloadPieces(int begin, int end) {
  std::lock_guard lock(cl->_mu);
  for (int i = std::max(begin, 0); i < std::min(end, numPieces()); ++i) {
    auto& p = *pieces[static_cast<std::size_t>(i)];
    if (p.priority != PiecePriority::None) continue;
    p.priority = PiecePriority::Normal;
    updatePiecePriority(i, "Torrent.DownloadPieces");
  }
}

void Torrent::CancelPieces(int begin, int end) {
  std::lock_guard lock(cl->_mu);
  for (int i = std::max(begin, 0); i < std::min(end, numPieces()); ++i) {
    auto& p = *pieces[static_cast<std::size_t>(i)];
    if (p.priority == PiecePriority::None) continue;
    p.priority = PiecePriority::None;
    updatePiecePriority(i, "Torrent.CancelPieces");
  }
}

void Torrent::DownloadAll() { DownloadPieces(0, numPieces()); }

void Torrent::disallowDataDownloadLocked() {
  // Set before the peers are updated, so that their updates see downloading as disallowed.
  dataDownloadDisallowed = true;
  // What is outstanding is withdrawn now, not left to arrive and be written.
  iterPeers([](Peer* p) {
    p->updateRequests("disallow data download");
    p->cancelAllRequests();
  });
}

void Torrent::DisallowDataDownload() {
  std::lock_guard lock(cl->_mu);
  disallowDataDownloadLocked();
}

void Torrent::allowDataDownloadLocked() {
  dataDownloadDisallowed = false;
  iterPeers([](Peer* p) { p->updateRequests("allow data download"); });
}

void Torrent::AllowDataDownload() {
  std::lock_guard lock(cl->_mu);
  allowDataDownloadLocked();
}

void Torrent::disallowDataUploadLocked() {
  dataUploadDisallowed = true;
  // The update's fill step chokes each connection.
  for (const auto& c : conns) c->updateRequests("disallow data upload");
}

void Torrent::DisallowDataUpload() {
  std::lock_guard lock(cl->_mu);
  disallowDataUploadLocked();
}

void Torrent::allowDataUploadLocked() {
  dataUploadDisallowed = false;
  iterPeers([](Peer* p) { p->updateRequests("allow data upload"); });
}

void Torrent::AllowDataUpload() {
  std::lock_guard lock(cl->_mu);
  allowDataUploadLocked();
}

void Torrent::SetOnWriteChunkError(std::function<void(Error)> f) {
  std::lock_guard lock(cl->_mu);
  userOnWriteChunkErr = std::move(f);
}

void Torrent::onWriteChunkErr(Error err) {
  if (userOnWriteChunkErr) {
    // The handler runs as a task, outside the client lock held here, so it may call the exported
    // methods. It gets its own copy of the function, which SetOnWriteChunkError may replace
    // meanwhile. With a handler set, downloading is not turned off here; that is left to the
    // handler.
    cl->spawn([f = userOnWriteChunkErr, err] { f(err); });
    return;
  }
  logger.Levelf(log::Level::Critical, "default chunk write error handler: disabling data download");
  disallowDataDownloadLocked();
}

// Applies the same change to the torrent's counters and the client's totals, which keeps the two
// in step.
void Torrent::allStats(const std::function<void(ConnStats&)>& f) {
  f(stats);
  f(cl->connStats);
}

}  // namespace torrent
