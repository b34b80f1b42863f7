/*
 * Checks pieces against their SHA-1 hashes and acts on the result. Queued pieces are claimed under
 * the client lock, read and hashed without it, and the outcome is recorded with the lock held
 * again. A pass marks the piece complete in storage; a failure may get the peers that wrote it
 * blamed. The bytes being hashed also go block by block through smartBanCache, whose suspects are
 * banned only if the whole piece passes. The queue, the hashing flags and the count of active
 * hashers are shared state under the client lock.
 */
#include <nettle/sha1.h>

#include <algorithm>
#include <boost/core/demangle.hpp>
#include <typeinfo>

#include "base/format.h"
#include "torrent/client.h"
#include "torrent/peer_conn.h"
#include "torrent/torrent.h"
#include "torrent/vars.h"

namespace torrent {

std::string connectionTrust::String() const {
  return ostrim::Sprintf("{%t %d}", Implicit, NetGoodPiecesDirted);
}

// Cuts a stream of writes of any size into blocks of chunkSize, holding less than one block
// between calls. With blocks of 16384, writes of 10000 and 30000 go like this: the first is kept,
// the second adds 6384 to complete a block, one whole block is checked directly, and 7232 bytes
// are kept.
io::IoResult blockCheckingWriter::Write(std::span<const std::uint8_t> data) {
  const std::size_t n = data.size();
  if (!blockBuffer.empty()) {
    const std::size_t fill = std::min(chunkSize - blockBuffer.size(), data.size());
    blockBuffer.insert(blockBuffer.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(fill));
    data = data.subspan(fill);
    // Must return here: the assign at the end would replace the bytes gathered so far with the now
    // empty rest.
    if (blockBuffer.size() < chunkSize) return {n, nullptr};
    checkBlock(blockBuffer);
    blockBuffer.clear();
  }
  // Whole blocks straight from the caller's buffer; only a tail is kept.
  while (data.size() >= chunkSize) {
    checkBlock(data.first(chunkSize));
    data = data.subspan(chunkSize);
  }
  blockBuffer.assign(data.begin(), data.end());
  return {n, nullptr};
}

// The last block of a piece can be shorter than chunkSize, and Write would hold it for ever, so
// this must be called after the last Write.
void blockCheckingWriter::Flush() {
  if (blockBuffer.empty()) return;
  checkBlock(blockBuffer);
  blockBuffer.clear();
}

void blockCheckingWriter::checkBlock(std::span<const std::uint8_t> block) {
  for (auto& peer : cache->CheckBlock(requestIndex, block)) {
    if (!badPeers) badPeers.emplace();
    badPeers->insert(std::move(peer));
  }
  // Blocks are numbered only by their order of arrival, starting at the piece's first request
  // index, so the bytes must come in order and without gaps.
  ++requestIndex;
}

namespace {

// Feeds the piece's bytes to SHA-1 and, in the same pass, to the block checker.
class pieceHashWriter final : public io::Writer {
 public:
  explicit pieceHashWriter(blockCheckingWriter& bc) : bc_(bc) { sha1_init(&ctx_); }
  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    sha1_update(&ctx_, buf.size(), buf.data());
    return bc_.Write(buf);
  }
  infohash::T Sum() {
    infohash::T out;
    sha1_digest(&ctx_, out.size(), out.data());
    return out;
  }

 private:
  sha1_ctx ctx_;
  blockCheckingWriter& bc_;
};

}  // namespace

void Torrent::queuePieceCheck(int i) {
  // A piece already in the queue is not queued twice. One being hashed can be queued again, which
  // asks for a fresh check afterwards.
  if (!piecesQueuedForHash.CheckedAdd(static_cast<std::uint32_t>(i))) return;
  queuePublish(i);
  updatePiecePriority(i, "Torrent.queuePieceCheck");
  tryCreateMorePieceHashers();
}

void Torrent::tryCreateMorePieceHashers() {
  // Each success raises activePieceHashes, so the loop stops at the configured limit or when no
  // piece can be claimed.
  while (!closed.isSet() && activePieceHashes < cl->config->PieceHashersPerTorrent && tryCreatePieceHasher()) {
  }
}

std::optional<int> Torrent::getPieceToHash() const {
  std::optional<int> found;
  piecesQueuedForHash.Iterate([&](std::uint32_t i) {
    // Returning true moves on to the next queued piece. A piece being hashed stays queued until
    // its present check ends, so two hashers never work on it at once.
    if (pieces[i]->hashing) return true;
    found = static_cast<int>(i);
    return false;
  });
  return found;
}

bool Torrent::tryCreatePieceHasher() {
  const std::optional<int> i = startHashingNext();
  if (!i) return false;
  ++activePieceHashes;
  // The task holds a shared pointer, so the torrent outlives its hashers.
  cl->spawn([self = shared_from_this(), i = *i] { self->pieceHasher(i); });
  return true;
}

// Claims the next piece: it leaves the queue and is flagged as hashing within one hold of the
// client lock, so no other hasher can pick it. Returns nothing without storage or a free piece.
std::optional<int> Torrent::startHashingNext() {
  if (!storage) return std::nullopt;
  const std::optional<int> next = getPieceToHash();
  if (!next) return std::nullopt;
  const int i = *next;
  piecesQueuedForHash.Remove(static_cast<std::uint32_t>(i));
  pieces[static_cast<std::size_t>(i)]->hashing = true;
  queuePublish(i);
  updatePiecePriority(i, "Torrent.tryCreatePieceHasher");
  // Held across the return and released by hashOnePiece once the data is read. Each piece returned
  // from here must therefore reach hashOnePiece, or the lock stays taken.
  storageLock.lock_shared();
  return i;
}

Torrent::hashResult Torrent::hashPiece(int i) {
  auto& p = *pieces[static_cast<std::size_t>(i)];
  // Without this wait the hash could cover chunks that are still being written.
  p.waitNoPendingWrites();
  storage::Piece sp = p.Storage();
  hashResult res;
  // Storage that hashes its own data gives no bytes to compare block by block, so this path names
  // no suspects.
  if (auto* self = dynamic_cast<storage::SelfHashing*>(&sp.Impl())) {
    auto sum = self->SelfHash();
    if (sum) res.sum = *sum;
    else res.copyErr = sum.error();
    return res;
  }
  blockCheckingWriter bc(smartBanCache, p.requestIndexOffset(), chunkSize);
  pieceHashWriter w(bc);
  res.copyErr = sp.WriteTo(w).err;
  bc.Flush();
  res.sum = w.Sum();
  if (bc.badPeers) res.suspects = std::move(*bc.badPeers);
  return res;
}

void Torrent::pieceHasher(int first) {
  // A hasher goes on with the next queued piece itself: a thread started for each piece (four
  // thousand a GiB) cost more than some of the pieces' hashing.
  for (std::optional<int> i = first; i; i = hashOnePiece(*i)) {
  }
}

std::optional<int> Torrent::hashOnePiece(int i) {
  hashResult r = hashPiece(i);
  auto& p = *pieces[static_cast<std::size_t>(i)];
  const bool correct = std::equal(r.sum.begin(), r.sum.end(), p.hash.begin());
  // ErrEOF is not logged, but it still goes to pieceHashed, where any read error keeps the
  // dirtiers from being blamed.
  if (r.copyErr && r.copyErr != io::ErrEOF()) {
    logger.Printf("piece %v (%s) hash failure copy error: %v", p.String(), infohash::HexEncode(p.hash), r.copyErr);
  }
  // Released before the client lock is taken: startHashingNext takes the client lock first and
  // this one second, and waiting here with it held would reverse that order.
  storageLock.unlock_shared();
  std::lock_guard lock(cl->_mu);
  // Only a piece that passed shows what its blocks should have been, so suspects from a failed
  // check are ignored.
  if (correct) {
    for (const auto& addr : r.suspects) {
      if (const auto ip = net::ParseIP(addr)) cl->banPeerIP(*ip);
      logger.Levelf(log::Level::Debug, "smart banned %v for piece %v", addr, i);
    }
    dropBannedPeers();
    const RequestIndex begin = p.requestIndexOffset();
    for (RequestIndex ri = begin; ri < begin + _chunksPerRegularPiece; ++ri) smartBanCache.ForgetBlock(ri);
  }
  p.hashing = false;
  pieceHashed(i, correct, r.copyErr);
  updatePiecePriority(i, "Torrent.pieceHasher");
  if (!closed.isSet()) {
    // The hasher keeps its slot when it goes on to another piece, so activePieceHashes changes
    // only when it stops.
    if (const std::optional<int> next = startHashingNext()) return next;
  }
  --activePieceHashes;
  tryCreateMorePieceHashers();
  return std::nullopt;
}

// Records one finished check. Called with the client lock held, but on a pass it lets go of the
// lock while storage flushes and marks the piece, so callers must not rely on state read before
// the call.
void Torrent::pieceHashed(int i, bool passed, Error hashIoErr) {
  auto& p = *pieces[static_cast<std::size_t>(i)];
  logger.Levelf(log::Level::Debug, "hashed piece %d (passed=%t)", i, passed);
  ++p.numVerifies;
  cl->event.notify_all();
  if (closed.isSet()) return;
  if (p.storageCompletionOk) {
    if (passed) {
      vars::NewInt("pieceHashedCorrect")->Add(1);
    } else {
      logger.Levelf(log::Level::Debug, "piece %d failed hash: %d connections contributed", i, p.dirtiers.size());
      vars::NewInt("pieceHashedNotCorrect")->Add(1);
    }
  }
  // Shows that the result is still being stored while the lock is free. Each path from here must
  // run finish, which clears the flag and wakes the waiters.
  p.marking = true;
  queuePublish(i);
  const auto finish = [&] {
    p.marking = false;
    queuePublish(i);
    // VerifyData's waiters wait for the mark too, not just for the count.
    cl->event.notify_all();
  };
  if (passed) {
    if (p.hasDirtiers()) allStats([](ConnStats& s) { s.incrementPiecesDirtiedGood(); });
    for (Peer* d : p.dirtiers) d->_stats.incrementPiecesDirtiedGood();
    // Done before unlocking, because the dirtiers are bare pointers that are valid only under the
    // lock.
    clearPieceTouchers(i);
    const bool hadDirtyChunks = p.numDirtyChunks() != 0;
    cl->_mu.Unlock();
    if (hadDirtyChunks) p.Flush();
    storage::Piece sp = p.Storage();
    if (Error err = sp.MarkComplete()) {
      logger.Levelf(log::Level::Warning, "%s: error marking piece complete %d: %s",
                    boost::core::demangle(typeid(sp.Impl()).name()), i, err);
    }
    cl->_mu.Lock();
    // The torrent may have been closed while the lock was free; then only the flag is cleared and
    // the completion state is left alone.
    if (closed.isSet()) {
      finish();
      return;
    }
    pendAllChunkSpecs(i);
  } else {
    // Peers are blamed only when all chunks are dirty and reading worked; otherwise the bad bytes
    // may have been in storage already or the read itself may be at fault.
    if (p.hasDirtiers() && p.allChunksDirty() && !hashIoErr) blameDirtiers(i);
    onIncompletePiece(i);
    (void)p.Storage().MarkNotComplete();
  }
  updatePieceCompletion(i);
  finish();
}

namespace {

// Copies the name, IP and trust, so that the record stays usable after the peer is gone.
departedDirtier recordOf(const Peer& p) { return departedDirtier{p.String(), p.remoteIp(), p.trust()}; }

}  // namespace

void Torrent::addDirtier(Peer* p, int i) {
  auto& piece = *pieces[static_cast<std::size_t>(i)];
  // A peer closed while its chunk was being written still answers for it.
  if (p->closed.isSet()) {
    piece.departedDirtiers.push_back(recordOf(*p));
    return;
  }
  p->peerTouchedPieces.insert(i);
  piece.dirtiers.insert(p);
}

// Moves a leaving peer from the live dirtiers of each piece it touched to the departed records, so
// that no bare pointer to it remains and it can still be blamed.
void Torrent::retireDirtier(Peer& p) {
  for (const int i : p.peerTouchedPieces) {
    auto& piece = *pieces[static_cast<std::size_t>(i)];
    if (piece.dirtiers.erase(&p) > 0) {
      piece.departedDirtiers.push_back(recordOf(p));
    }
  }
  p.peerTouchedPieces.clear();
}

void Torrent::clearPieceTouchers(int i) {
  auto& piece = *pieces[static_cast<std::size_t>(i)];
  // Both directions are cleared together: the piece's set of peers and each peer's set of pieces
  // must agree.
  for (Peer* d : piece.dirtiers) d->peerTouchedPieces.erase(i);
  piece.dirtiers.clear();
  piece.departedDirtiers.clear();
}

void Torrent::blameDirtiers(int i) {
  auto& piece = *pieces[static_cast<std::size_t>(i)];
  allStats([](ConnStats& s) { s.incrementPiecesDirtiedBad(); });
  for (Peer* d : piece.dirtiers) d->_stats.incrementPiecesDirtiedBad();
  // An open dirtier is one of the torrent's peers, held until it closes, and closing takes it off
  // the pieces it touched: the bare pointers are valid under the lock.
  struct bannable {
    departedDirtier who;
    Peer* open = nullptr;
  };
  std::vector<bannable> suspects;
  for (Peer* d : piece.dirtiers) {
    if (!d->trusted) suspects.push_back({recordOf(*d), d});
  }
  for (const auto& d : piece.departedDirtiers) {
    if (!d.trust.Implicit) suspects.push_back({d, nullptr});
  }
  // The suspects are already copied. Clearing before any ban means that a peer closed by the ban
  // is not recorded on this piece again.
  clearPieceTouchers(i);
  std::sort(suspects.begin(), suspects.end(),
            [](const bannable& a, const bannable& b) { return a.who.trust.Less(b.who.trust); });
  if (cl->config->Debug) {
    std::string trusts = "[";
    for (const auto& s : suspects) trusts += (trusts.size() > 1 ? " " : "") + s.who.trust.String();
    logger.Printf("bannable conns by trust for piece %d: %v", i, trusts + "]");
  }
  // With a single suspect the bad data can be pinned on it. With two or more there is no telling
  // which one sent it, so the first in trust order is only logged.
  if (suspects.size() == 1) {
    const auto& s = suspects.front();
    logger.Levelf(log::Level::Warning, "banning %v for being sole dirtier of piece %v after failed piece check",
                  s.who.name, i);
    // An open peer is banned through its connection; a departed one only by IP, if that was known.
    if (s.open) {
      s.open->ban();
    } else if (s.who.ip) {
      cl->banPeerIP(*s.who.ip);
    }
  } else if (suspects.size() > 1) {
    const auto& ip = suspects.front().who.ip;
    logger.Levelf(log::Level::Debug, "would have banned %v for touching piece %v after failed piece check",
                  ip ? net::ipString(*ip) : "<nil>", i);
  }
}

void Torrent::dropBannedPeers() {
  for (const auto& p : peerRefs()) {
    const OptIP ip = p->remoteIp();
    if (!ip) {
      if (p->bannableAddr) logger.Levelf(log::Level::Debug, "can't get remote ip for peer %v", p->String());
      continue;
    }
    const std::string addr = net::ipString(*ip);
    // A mismatch is only logged; the drop below goes by the remote IP alone.
    if (!p->bannableAddr || !net::ipEqual(*p->bannableAddr, *ip)) {
      logger.Levelf(log::Level::Debug,
                    "peer remote ip does not match its bannable addr [peer=%v, remote ip=%v, bannable addr=%v]",
                    p->String(), addr, p->bannableAddr ? net::ipString(*p->bannableAddr) : "<nil>");
    }
    if (cl->badPeerIPs && cl->badPeerIPs->contains(addr)) {
      logger.Levelf(log::Level::Debug, "dropped %v for banned remote IP %v", p->String(), addr);
      p->drop();
    }
  }
}

void Torrent::onPieceCompleted(int i) {
  pendAllChunkSpecs(i);
  cancelRequestsForPiece(i);
  pieces[static_cast<std::size_t>(i)]->readerCond.broadcast();
  // Over a copy: a peer with nothing left to trade is dropped, which takes it out of conns.
  for (const auto& c : std::vector<std::shared_ptr<PeerConn>>(conns.begin(), conns.end())) {
    c->have(i);
    maybeDropMutuallyCompletePeer(c.get());
  }
}

void Torrent::onIncompletePiece(int i) {
  // With every chunk dirty nothing would be left to request, so all are made pending again. A
  // partly filled piece keeps what it has.
  if (pieces[static_cast<std::size_t>(i)]->allChunksDirty()) pendAllChunkSpecs(i);
  if (!_pendingPieces.Contains(static_cast<std::uint32_t>(i))) return;
  iterPeers([&](Peer* p) {
    if (p->peerHasPiece(i)) p->updateRequests("piece incomplete");
  });
}

void Torrent::cancelRequestsForPiece(int i) {
  const RequestIndex begin = pieces[static_cast<std::size_t>(i)]->requestIndexOffset();
  const auto n = static_cast<RequestIndex>(pieces[static_cast<std::size_t>(i)]->numChunks());
  for (RequestIndex r = begin; r < begin + n; ++r) cancelRequest(r);
}

void Torrent::VerifyData() {
  std::unique_lock lock(cl->_mu);
  // Every piece is queued at once so that all hashers work; the call still returns only after
  // each piece has been checked once more than when it was called.
  std::vector<std::int64_t> targets;
  targets.reserve(pieces.size());
  // A check already running may have read older data, so it does not count: a piece verified 5
  // times needs 6, or 7 if it is being hashed now.
  for (const auto& p : pieces) targets.push_back(p->numVerifies + (p->hashing ? 2 : 1));
  for (int i = 0; i < numPieces(); ++i) queuePieceCheck(i);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Waiting releases the client lock, which the hashers need; closing the torrent ends each wait
    // early.
    cl->event.wait(lock, [&] { return pieces[i]->verifiedSince(targets[i]) || closed.isSet(); });
  }
}

}  // namespace torrent
