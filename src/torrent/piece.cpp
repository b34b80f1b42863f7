/*
 * Derives each piece's progress, priority and public state from bitmaps the torrent shares among
 * its pieces. Received chunks are marked in dirtyChunks, where each piece owns a run of
 * chunksPerRegularPiece request indexes, and counts, bytes left and partial state are computed
 * from that run. Changes of completion or wanted priority pass through updatePiecePriority, which
 * updates _pendingPieces, prompts peers to request, and queues a state publication. SetPriority,
 * UpdateCompletion and VerifyData take the client lock themselves, while the helpers they call do
 * not.
 */
#include <algorithm>

#include "base/fatal.h"
#include "base/format.h"
#include "torrent/client.h"
#include "torrent/peer_conn.h"
#include "torrent/torrent.h"

namespace torrent {

// Finds the chunk that holds byte off, or none when off lies outside the torrent or a size is not
// positive. With length 100, pieces of 40 and chunks of 16, offset 97 falls in piece 2 at 17, so
// begin rounds down to 16 and the length is cut to the 4 bytes left: {2, 16, 4}.
std::optional<chunkRequest> torrentOffsetRequest(std::int64_t length, std::int64_t pieceSize, std::int64_t chunkSize,
                                                 std::int64_t off) {
  if (off < 0 || off >= length || pieceSize <= 0 || chunkSize <= 0) return std::nullopt;
  const std::int64_t index = off / pieceSize;
  const std::int64_t begin = (off % pieceSize) / chunkSize * chunkSize;
  // The first bound handles a piece size that is no multiple of the chunk size, the second a short
  // last piece.
  std::int64_t len = std::min(chunkSize, pieceSize - begin);
  len = std::min(len, length - index * pieceSize - begin);
  return chunkRequest{static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(begin),
                      static_cast<std::uint32_t>(len)};
}

Piece::Piece(Torrent* t, int index) : t(t), index(index) {}

std::string Piece::String() const { return ostrim::Sprintf("%s/%d", t->infoHash.HexString(), index); }

metainfo::Piece Piece::Info() const { return t->info->Piece(index); }

storage::Piece Piece::Storage() const { return t->storage->Piece(Info()); }

// Does nothing when the storage has no flush function; the flush's own error is dropped.
void Piece::Flush() {
  if (t->storage && t->storage->impl.Flush) (void)t->storage->impl.Flush();
}

PieceState Piece::State() { return t->PieceState(index); }

void Piece::SetPriority(PiecePriority prio) {
  std::lock_guard lock(t->cl->_mu);
  priority = prio;
  t->updatePiecePriority(index, "Piece.SetPriority");
}

void Piece::UpdateCompletion() {
  std::lock_guard lock(t->cl->_mu);
  t->updatePieceCompletion(index);
}

// Blocks until a check that began after this call has finished, or the torrent closes. The wait is
// on the client's event with the client lock as its mutex.
void Piece::VerifyData() {
  std::unique_lock lock(t->cl->_mu);
  // A hash already running may have read older data, so it does not count. With numVerifies at 3
  // and a hash in progress the target is 5: the running one makes 4, the one queued here makes 5.
  const std::int64_t target = numVerifies + (hashing ? 2 : 1);
  t->queuePieceCheck(index);
  t->cl->event.wait(lock, [&] { return verifiedSince(target) || t->closed.isSet(); });
}

bool Piece::verifiedSince(std::int64_t target) const {
  // The count rises before a good result's completion is written; until then the piece would
  // still read as incomplete.
  return numVerifies >= target && !marking;
}

std::int64_t Piece::length() const { return t->pieceLength(index); }

// Rounds up so that a short tail counts as a chunk: 36 bytes in chunks of 16 give (36 + 15) / 16 =
// 3.
int Piece::numChunks() const {
  const std::int64_t cs = t->chunkSize;
  return static_cast<int>((length() + cs - 1) / cs);
}

// Every piece gets the same stride, a short last one too, so dividing a request index by the
// stride gives back the piece.
RequestIndex Piece::requestIndexOffset() const { return static_cast<RequestIndex>(index) * t->chunksPerRegularPiece(); }

// Counts the piece's run as the difference of two ranks, each the number of set indexes up to and
// including its argument. With 4 chunks per piece, piece 2 is Rank(11) - Rank(7). The first piece
// has nothing before it, so no rank of begin - 1 is taken.
int Piece::numDirtyChunks() const {
  const RequestIndex begin = requestIndexOffset();
  const RequestIndex end = begin + t->chunksPerRegularPiece();
  if (begin == end) return 0;
  const auto upTo = t->dirtyChunks.Rank(end - 1);
  const auto before = begin == 0 ? 0 : t->dirtyChunks.Rank(begin - 1);
  return static_cast<int>(upTo - before);
}

bool Piece::chunkIndexDirty(int chunk) const {
  return t->dirtyChunks.Contains(requestIndexOffset() + static_cast<RequestIndex>(chunk));
}

// Marks the chunk as received. Readers waiting on this piece are woken because the chunk may now
// count as available to them; pendChunkIndex only takes data away and so wakes nobody.
void Piece::unpendChunkIndex(int chunk) {
  t->dirtyChunks.Add(requestIndexOffset() + static_cast<RequestIndex>(chunk));
  t->updatePieceRequestOrderPiece(index);
  readerCond.broadcast();
}

void Piece::pendChunkIndex(int chunk) {
  t->dirtyChunks.Remove(requestIndexOffset() + static_cast<RequestIndex>(chunk));
  t->updatePieceRequestOrderPiece(index);
}

// Counts every dirty chunk as full size except the last one, which may be shorter. For a 36-byte
// piece in chunks of 16 with chunks 0 and 2 dirty, the result is (2 - 1) * 16 + 4 = 20.
std::int64_t Piece::numDirtyBytes() const {
  const std::int64_t dirty = numDirtyChunks();
  if (dirty == 0) return 0;
  const int last = numChunks() - 1;
  if (chunkIndexDirty(last)) {
    return (dirty - 1) * t->chunkSize + t->chunkIndexSpec(index, last).Length;
  }
  return dirty * t->chunkSize;
}

// Completion overrides the dirty bits: a complete piece has nothing left even if its chunks are
// not marked.
std::int64_t Piece::bytesLeft() const {
  if (t->pieceComplete(index)) return 0;
  return length() - numDirtyBytes();
}

bool Piece::allChunksDirty() const { return numDirtyChunks() == numChunks(); }

// Peers that have everything are counted once, through the set's size, so relativeAvailability
// need only cover the others.
int Piece::availability() const { return static_cast<int>(t->connsWithAllPieces.size()) + relativeAvailability; }

void Piece::incrementPendingWrites() {
  std::lock_guard lock(pendingWritesMutex);
  ++pendingWrites;
}

// Each call must pair with an earlier increment; one too many is fatal. Waiters are woken only
// when the count reaches zero, the one value they wait for.
void Piece::decrementPendingWrites() {
  std::lock_guard lock(pendingWritesMutex);
  if (pendingWrites == 0) ostrim::fatal("assertion");
  if (--pendingWrites == 0) noPendingWrites.notify_all();
}

void Piece::waitNoPendingWrites() {
  std::unique_lock lock(pendingWritesMutex);
  noPendingWrites.wait(lock, [&] { return pendingWrites == 0; });
}

// Needs info and the total length to be known. A total of 100 with pieces of 40 gives a last piece
// of 20; a total of 80 leaves no remainder, so its last piece is a full 40. The zero check comes
// first because the remainder would divide by it.
std::int64_t Torrent::pieceLength(int i) const {
  if (info->PieceLength == 0) return 0;
  if (i == numPieces() - 1) {
    const std::int64_t rem = *_length % info->PieceLength;
    if (rem != 0) return rem;
  }
  return info->PieceLength;
}

// Asks the storage itself rather than the _completedPieces bitmap.
storage::Completion Torrent::pieceCompleteUncached(int i) {
  if (!storage) return storage::Completion{false, true, nullptr};
  return pieces[static_cast<std::size_t>(i)]->Storage().Completion();
}

bool Torrent::haveAllPieces() const {
  if (!info) return false;
  return _completedPieces.GetCardinality() == static_cast<std::uint64_t>(numPieces());
}

std::vector<bool> Torrent::bitfield() const {
  std::vector<bool> out(static_cast<std::size_t>(numPieces()));
  _completedPieces.Iterate([&](std::uint32_t i) {
    if (i < out.size()) out[i] = true;
    return true;
  });
  return out;
}

// In a complete piece every chunk counts as present, whatever its dirty bit says. r.Index must be
// a valid piece index.
bool Torrent::haveChunk(const chunkRequest& r) const {
  if (!info) return false;
  if (pieceComplete(static_cast<int>(r.Index))) return true;
  return pieces[r.Index]->chunkIndexDirty(static_cast<int>(r.Begin / chunkSize));
}

// False at both ends: with no chunk received, and with all received but the piece not yet
// complete.
bool Torrent::piecePartiallyDownloaded(int i) const {
  if (pieceComplete(i)) return false;
  const auto& p = *pieces[static_cast<std::size_t>(i)];
  if (p.allChunksDirty()) return false;
  return p.numDirtyChunks() != 0;
}

int Torrent::pieceNumPendingChunks(int i) const {
  if (pieceComplete(i)) return 0;
  const auto& p = *pieces[static_cast<std::size_t>(i)];
  return p.numChunks() - p.numDirtyChunks();
}

std::int64_t Torrent::bytesLeft() const {
  std::int64_t left = 0;
  for (int i = 0; i < numPieces(); ++i) {
    if (!pieceComplete(i)) left += pieces[static_cast<std::size_t>(i)]->bytesLeft();
  }
  return left;
}

// Splits the index by the stride: with 4 chunks per piece, request 11 is chunk 3 of piece 2.
void Torrent::pendRequest(RequestIndex r) {
  const RequestIndex c = _chunksPerRegularPiece;
  pieces[r / c]->pendChunkIndex(static_cast<int>(r % c));
}

// Clears the piece's whole run of indexes, but leaves the request order as it is, unlike
// pendChunkIndex.
void Torrent::pendAllChunkSpecs(int i) {
  const RequestIndex begin = static_cast<RequestIndex>(i) * _chunksPerRegularPiece;
  for (RequestIndex r = begin; r < begin + _chunksPerRegularPiece; ++r) dirtyChunks.Remove(r);
}

std::optional<chunkRequest> Torrent::offsetRequest(std::int64_t off) const {
  return torrentOffsetRequest(*_length, info->PieceLength, chunkSize, off);
}

std::int64_t Torrent::requestOffset(const chunkRequest& r) const {
  const std::int64_t off = static_cast<std::int64_t>(r.Index) * info->PieceLength + r.Begin;
  if (off < 0 || off >= *_length) ostrim::fatal("invalid Request");
  return off;
}

// Trims the chunk to the end of its piece: chunk 2 of a 36-byte piece in chunks of 16 begins at 32
// and is 4 long. The chunk must begin inside the piece, or the length would not be positive.
chunkRequest Torrent::chunkIndexSpec(int piece, int chunk) const {
  const std::int64_t pl = pieceLength(piece);
  const std::int64_t begin = static_cast<std::int64_t>(chunk) * chunkSize;
  const std::int64_t len = pl < begin + chunkSize ? pl - begin : chunkSize;
  return chunkRequest{static_cast<std::uint32_t>(piece), static_cast<std::uint32_t>(begin),
                      static_cast<std::uint32_t>(len)};
}

chunkRequest Torrent::requestIndexToRequest(RequestIndex r) const {
  const RequestIndex c = _chunksPerRegularPiece;
  return chunkIndexSpec(static_cast<int>(r / c), static_cast<int>(r % c));
}

RequestIndex Torrent::requestIndexFromRequest(const chunkRequest& r) const {
  return r.Index * _chunksPerRegularPiece + r.Begin / chunkSize;
}

Error Torrent::checkValidReceiveChunk(std::uint32_t index, std::uint32_t begin) const {
  if (!info) return ostrim::NewError("torrent missing info");
  if (static_cast<std::int64_t>(index) >= numPieces()) {
    return ostrim::Errorf("chunk index %v, torrent num pieces %v", index, numPieces());
  }
  const std::int64_t pl = pieceLength(static_cast<int>(index));
  if (begin >= pl) return ostrim::Errorf("chunk begins beyond end of piece (%v >= %v)", begin, pl);
  return nullptr;
}

// A short write without an error is turned into one, so success means that all of data was
// written.
Error Torrent::writeChunk(int piece, std::int64_t begin, std::span<const std::uint8_t> data) {
  const io::IoResult r = pieces[static_cast<std::size_t>(piece)]->Storage().WriteAt(data, begin);
  if (r.err) return r.err;
  if (r.n < data.size()) return io::ErrShortWrite();
  return nullptr;
}

void Torrent::incPieceAvailability(int i) {
  if (!info) return;
  ++pieces[static_cast<std::size_t>(i)]->relativeAvailability;
  updatePieceRequestOrderPiece(i);
}

// Must balance an earlier incPieceAvailability; going below zero is fatal.
void Torrent::decPieceAvailability(int i) {
  if (!info) return;
  auto& p = *pieces[static_cast<std::size_t>(i)];
  if (p.relativeAvailability <= 0) ostrim::fatalf("piece %v has relative availability %v", i, p.relativeAvailability);
  --p.relativeAvailability;
  updatePieceRequestOrderPiece(i);
}

// Starts at None and is raised by the piece's files, by readers and by the piece's own setting.
// Completion and hashing are left to uncachedPriority.
PiecePriority Torrent::purePriority(int i) const {
  const auto& p = *pieces[static_cast<std::size_t>(i)];
  PiecePriority prio = PiecePriority::None;
  for (const File* f : p.files) types::Raise(prio, f->prio);
  const auto u = static_cast<std::uint32_t>(i);
  if (_readerNowPieces.Contains(u)) types::Raise(prio, PiecePriority::Now);
  if (_readerReadaheadPieces.Contains(u)) types::Raise(prio, PiecePriority::Readahead);
  types::Raise(prio, p.priority);
  return prio;
}

// A piece that is complete, or whose check is queued, running or being recorded, has priority
// None, so it does not count as pending while its outcome is open.
PiecePriority Torrent::uncachedPriority(int i) const {
  const auto& p = *pieces[static_cast<std::size_t>(i)];
  if (p.hashing || p.marking || pieceComplete(i) || piecesQueuedForHash.Contains(static_cast<std::uint32_t>(i))) {
    return PiecePriority::None;
  }
  return purePriority(i);
}

// Returns whether membership of _pendingPieces changed, not whether the priority did: going from
// Readahead to Now returns false.
bool Torrent::updatePiecePriorityNoTriggers(int i) {
  if (!closed.isSet()) updatePieceRequestOrderPiece(i);
  const auto u = static_cast<std::uint32_t>(i);
  if (uncachedPriority(i) > PiecePriority::None) return _pendingPieces.CheckedAdd(u);
  return _pendingPieces.CheckedRemove(u);
}

void Torrent::updatePiecePriority(int i, std::string_view reason) {
  if (updatePiecePriorityNoTriggers(i) && !disableTriggers) onPiecePendingTriggers(i, reason);
  // Refreshes the order once more, since the refresh inside updatePiecePriorityNoTriggers ran
  // before _pendingPieces was changed.
  updatePieceRequestOrderPiece(i);
}

void Torrent::updatePiecePriorities(int begin, int end, std::string_view reason) {
  for (int i = begin; i < end; ++i) updatePiecePriority(i, reason);
}

void Torrent::updateAllPiecePriorities(std::string_view reason) { updatePiecePriorities(0, numPieces(), reason); }

// Runs when a piece joins or leaves the pending set; peers are prompted only if it joined.
void Torrent::onPiecePendingTriggers(int i, std::string_view reason) {
  if (_pendingPieces.Contains(static_cast<std::uint32_t>(i))) {
    iterPeers([&](Peer* p) {
      if (!p->isLowOnRequests() || !p->peerHasPiece(i)) return;
      // A choking peer takes no ordinary requests; only pieces in its allowed-fast set may be
      // asked for meanwhile.
      if (p->Interested && p->peerChoking && !p->peerAllowedFast.Contains(static_cast<std::uint32_t>(i))) return;
      p->updateRequests(reason);
    });
  }
  maybeNewConns();
  queuePublish(i);
}

void Torrent::queuePublish(int i) {
  // The captured shared pointer keeps the torrent alive until the deferred call runs.
  cl->_mu.Defer([self = shared_from_this(), i] { self->publishPieceStateChange(i); });
}

// Compares with the last published state, so several queued calls for one piece publish a given
// state once, and a change undone in the meantime publishes nothing.
void Torrent::publishPieceStateChange(int i) {
  if (static_cast<std::size_t>(i) >= pieces.size()) return;
  auto& p = *pieces[static_cast<std::size_t>(i)];
  const torrent::PieceState s = pieceState(i);
  if (s == p.publicPieceState) return;
  p.publicPieceState = s;
  pieceStateChanges.Publish(PieceStateChange{i, s});
}

// Call it after the new completion is recorded: both the branch here and the priority computed at
// the end read pieceComplete. The notification also wakes VerifyData's wait.
void Torrent::pieceCompletionChanged(int i, std::string_view reason) {
  cl->event.notify_all();
  if (pieceComplete(i)) onPieceCompleted(i);
  else onIncompletePiece(i);
  updatePiecePriority(i, reason);
}

void Torrent::updateComplete() { Complete = haveAllPieces(); }

void Torrent::maybeNewConns() {
  cl->event.notify_all();
  openNewConns();
}

}  // namespace torrent
