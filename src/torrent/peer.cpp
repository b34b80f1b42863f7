// The state common to every peer: requests, the receive path of a block, interest, counters and
// closing. The client lock is held throughout unless a step says otherwise.

#include "base/fatal.h"
#include "base/format.h"
#include "torrent/client.h"
#include "torrent/log/error_level.h"
#include "torrent/peer_conn.h"
#include "torrent/vars.h"

namespace torrent {

namespace {

types::Request toRequest(const chunkRequest& c) { return types::Request(c.Index, types::ChunkSpec{c.Begin, c.Length}); }

void countChunk(std::string_view key) { chunksReceived().Add(key, 1); }

}  // namespace

// Binding happens once; a second call is fatal, as it would add the same handshake bytes again.
void Peer::setTorrent(Torrent* tt) {
  if (t) ostrim::fatal("connection already associated with a torrent");
  t = tt;
  logger.Levelf(log::Level::Debug, "set torrent=%v", t->String());
  // The counters gathered during the handshakes now count for the torrent and the client too.
  t->allStats([&](ConnStats& s) {
    s.BytesRead.Add(_stats.BytesRead.Int64());
    s.BytesWritten.Add(_stats.BytesWritten.Int64());
  });
  // Set only after the merge. Until then allStats touches this peer's counters alone, so bytes
  // seen during the handshakes are not counted twice.
  reconciledHandshakeStats = true;
}

// f may run several times, once for this peer and again through the torrent's own allStats, so it
// should do no more than add to the counters it is handed.
void Peer::allStats(const std::function<void(ConnStats&)>& f) {
  f(_stats);
  if (reconciledHandshakeStats && t) t->allStats(f);
}

void Peer::readBytes(std::int64_t n) {
  allStats([n](ConnStats& s) { s.BytesRead.Add(n); });
}

// A refusal returns true with an error and leaves the bookkeeping untouched. Otherwise the request
// is recorded first and the bool is whatever _request gives. No other peer may hold r at this
// point, or that peer's later deleteRequest would be fatal.
std::pair<bool, Error> Peer::request(RequestIndex r) {
  static const Error tooMany = ostrim::NewError("too many outstanding requests");
  if (static_cast<int>(Requests.GetCardinality()) >= nominalMaxRequests()) return {true, tooMany};
  // The block or the reject for the earlier request may still arrive, and could not be told from
  // an answer to a new one.
  if (Cancelled.Contains(r)) return {true, ostrim::NewError("request is cancelled and waiting acknowledgement")};
  const chunkRequest c = t->requestIndexToRequest(r);
  if (!peerHasPiece(static_cast<int>(c.Index))) return {true, ostrim::NewError("requesting piece peer doesn't have")};
  Requests.Add(r);
  // Counts the answers still owed for r, separately from Requests: a cancelled request leaves
  // Requests at once, but its block may already be on the way and receiveChunk must still
  // recognise it.
  ++validReceiveChunks[r];
  t->requestState[r] = Torrent::requestHolder{this, Clock::now()};
  updateExpectingChunks();
  const types::Request req = toRequest(c);
  return {_request(req), nullptr};
}

// r must be outstanding, or the process ends. It moves to Cancelled only when _cancel gives true,
// and its validReceiveChunks count stays, since the block can still arrive.
void Peer::cancel(RequestIndex r) {
  if (!deleteRequest(r)) ostrim::fatal("request not existing should have been guarded");
  if (_cancel(r)) Cancelled.Add(r);
  // Takes back one step of the window that receiveChunk widens by one for each intended block.
  --peakRequests;
  if (isLowOnRequests()) updateRequests("Peer.cancel");
}

// Removes r from this peer's set and from the torrent's table of holders together, so the two
// agree. It gives false and changes nothing when r is not outstanding. Callers settle
// validReceiveChunks, peakRequests and any message to the remote themselves.
bool Peer::deleteRequest(RequestIndex r) {
  if (!Requests.CheckedRemove(r)) return false;
  updateExpectingChunks();
  const auto it = t->requestState.find(r);
  if (it == t->requestState.end() || it->second.peer != this) {
    ostrim::fatal("only one peer should have a given request at a time");
  }
  t->requestState.erase(it);
  return true;
}

// Drops the requests locally, sending no cancels and keeping the validReceiveChunks counts, so
// that blocks already under way are still accepted.
void Peer::deleteAllRequests(std::string_view reason) {
  if (Requests.IsEmpty()) return;
  // A copy is needed because deleteRequest erases from the list that Iterate walks.
  std::vector<RequestIndex> all;
  Requests.Iterate([&](RequestIndex r) {
    all.push_back(r);
    return true;
  });
  for (RequestIndex r : all) {
    if (!deleteRequest(r)) ostrim::fatal("request should exist");
  }
  if (!Requests.IsEmpty()) ostrim::fatalf("%v", Requests.GetCardinality());
  // What this peer held is free again: peers that have run dry take it up.
  t->iterPeers([&](Peer* p) {
    if (p->isLowOnRequests()) p->updateRequests(reason);
  });
}

void Peer::cancelAllRequests() {
  // Copied because cancel erases from the walked list; a request added by an update in the
  // meantime is not in the copy and stays.
  std::vector<RequestIndex> all;
  Requests.Iterate([&](RequestIndex r) {
    all.push_back(r);
    return true;
  });
  for (RequestIndex r : all) cancel(r);
}

// Covers both the refusal of an outstanding request and the answer to an earlier cancel. When r is
// neither, it gives false with nothing changed.
bool Peer::remoteRejectedRequest(RequestIndex r) {
  const bool wasOutstanding = deleteRequest(r);
  if (wasOutstanding) {
    --peakRequests;
    // Not asked of this peer again for a while: it is free for other peers now, and for this one
    // after the delay.
    rejectedRequests[r] = Clock::now();
    scheduleRejectedRetry();
  } else if (!Cancelled.CheckedRemove(r)) {
    return false;
  }
  const auto it = validReceiveChunks.find(r);
  // request raised this count, and it stays up for as long as r is outstanding or awaits the
  // answer to a cancel, so a missing entry means the bookkeeping has broken.
  if (it == validReceiveChunks.end() || it->second < 1) ostrim::fatal("invalid validReceiveChunks entry");
  if (--it->second == 0) validReceiveChunks.erase(it);
  if (!wasOutstanding) {
    // The answer to a cancel frees a place without refusing anything we want.
    if (wantsMoreRequests()) updateRequests("cancel acknowledged");
  } else if (isLowOnRequests()) {
    updateRequests("Peer.remoteRejectedRequest");
  }
  if (wasOutstanding) {
    // Request indexes run through the pieces in order: with 16 chunks per piece, index 35 lies in
    // piece 35 / 16 = 2.
    const int piece = static_cast<int>(r / t->chunksPerRegularPiece());
    t->iterPeers([&](Peer* p) {
      if (p != this && p->wantsMoreRequests() && p->peerHasPiece(piece)) p->updateRequests("rejected by another peer");
    });
  }
  return true;
}

// An entry exactly as old as the delay no longer counts, which matches the >= in
// forgetExpiredRejects.
bool Peer::recentlyRejected(RequestIndex r, Clock::time_point now) const {
  const auto it = rejectedRequests.find(r);
  return it != rejectedRequests.end() && now - it->second < rejectedRequestRetryDelay;
}

// Gives true while some rejects are still within their delay.
bool Peer::forgetExpiredRejects(Clock::time_point now) {
  std::erase_if(rejectedRequests, [&](const auto& e) { return now - e.second >= rejectedRequestRetryDelay; });
  return !rejectedRequests.empty();
}

// A non-empty needRequestUpdate means that an update is already due, so further triggers are
// dropped and the first reason is kept until the string is emptied.
void Peer::updateRequests(std::string_view reason) {
  if (!needRequestUpdate.empty()) return;
  needRequestUpdate = std::string(reason);
  handleUpdateRequests();
}

// Takes a block through validation, request bookkeeping, the tests for unwanted data, the write
// and the piece check. An error is returned only for what the peer sent; a failed write goes to
// onWriteChunkErr and the result is still null.
Error Peer::receiveChunk(const pp::Message& msg) {
  static const Error unexpected = ostrim::NewError("received unexpected chunk");
  countChunk("total");
  const types::Request req(msg.Index, types::ChunkSpec{msg.Begin, static_cast<std::uint32_t>(msg.Piece.size())});
  // Index and Begin come from the remote, so they are checked before a request index is computed
  // from them.
  if (Error err = t->checkValidReceiveChunk(req.Index, req.Begin)) return log::WithLevel(log::Level::Warning, err);
  const RequestIndex r = t->requestIndexFromRequest(chunkRequest{req.Index, req.Begin, req.Length});
  // The smart-ban record of the block runs once, at the latest when this returns.
  bool recorded = false;
  auto recordBlock = [&] {
    if (recorded) return;
    recorded = true;
    if (bannableAddr) t->smartBanCache.RecordBlock(net::ipString(*bannableAddr), r, msg.Piece);
  };
  // The destructor covers the early returns. A block that gets as far as the write is recorded
  // there, with the client lock released, and the flag then makes this call do nothing.
  struct AtExit {
    std::function<void()> f;
    ~AtExit() { f(); }
  } atExit{recordBlock};
  if (peerChoking) countChunk("while choked");
  const auto vit = validReceiveChunks.find(r);
  // A block is taken only as the very block requested: the same begin and the same length. Any
  // other range would be written into the piece as if it were the requested chunk.
  if (vit == validReceiveChunks.end() || vit->second < 1 ||
      toRequest(t->requestIndexToRequest(r)) != req) {
    countChunk("unexpected");
    return unexpected;
  }
  // One delivery uses up one count, so a block sent again is refused unless it was requested
  // again.
  if (--vit->second == 0) validReceiveChunks.erase(vit);
  if (peerChoking && peerAllowedFast.Contains(req.Index)) countChunk("due to allowed fast");
  // Has to run before deleteRequest, while Requests can still tell that the block was outstanding.
  if (Requests.Contains(r) && callbacks) {
    for (const auto& f : callbacks->ReceivedRequested) f(PeerMessageEvent{this, &msg});
  }
  // A block that crossed with our cancel still counts as intended. One whose request was dropped
  // by deleteAllRequests does not, but it can still be stored below if the chunk is missing.
  const bool intended = deleteRequest(r) || Cancelled.CheckedRemove(r);
  if (intended) {
    if (!peerChoking) ++_chunksReceivedWhileExpecting;
    // The window grows with what the peer delivers (doubling or more per round trip, up to the
    // cap), and is refilled once half of it is free, so the pipeline never runs dry.
    peakRequests = std::min(peakRequests + 1, maxLocalToRemoteRequests);
    if (wantsMoreRequests()) updateRequests("Peer.receiveChunk deleted request");
  } else {
    countChunk("unintended");
  }
  // Once download is switched off (by the caller, or by a failed write), nothing more is written:
  // blocks still on their way are read and dropped.
  if (t->dataDownloadDisallowed) {
    allStats([](ConnStats& s) { s.ChunksReadWasted.Add(1); });
    return nullptr;
  }
  if (t->haveChunk(chunkRequest{req.Index, req.Begin, req.Length})) {
    countChunk("redundant");
    allStats([](ConnStats& s) { s.ChunksReadWasted.Add(1); });
    return nullptr;
  }
  const auto n = static_cast<std::int64_t>(msg.Piece.size());
  allStats([&](ConnStats& s) {
    s.ChunksReadUseful.Add(1);
    s.BytesReadUsefulData.Add(n);
    if (intended) s.BytesReadUsefulIntendedData.Add(n);
  });
  if (intended) ++piecesReceivedSinceLastRequestUpdate;
  if (callbacks) {
    for (const auto& f : callbacks->ReceivedUsefulData) f(PeerMessageEvent{this, &msg});
  }
  lastUsefulChunkReceived = Clock::now();
  // Another peer still waiting for this chunk is told not to bother.
  if (Peer* holder = t->requestingPeer(r)) {
    // This peer's own entry is gone after deleteRequest, so a remaining holder must be another
    // peer.
    if (holder == this) ostrim::fatal("should not be pending request from conn that just received it");
    holder->cancel(r);
  }
  auto& piece = t->piece(static_cast<int>(req.Index));
  // Raised before the lock is released, so that another thread finishing a block of the same piece
  // does not queue the check while this write is unfinished.
  piece.incrementPendingWrites();
  // Begin is a byte offset within the piece: with a chunkSize of 16384, offset 32768 is chunk 2.
  piece.unpendChunkIndex(static_cast<int>(req.Begin / t->chunkSize));
  Error writeErr;
  {
    // Holds the torrent while the lock is released, when other threads may drop it. Being declared
    // before the unlock guard, it is destroyed after it, with the lock held again.
    std::shared_ptr<Torrent> keep = t->shared_from_this();
    ScopedClientUnlock unlocked(t->cl->_mu);
    recordBlock();
    torrentConcurrentChunkWrites().Add(1);
    writeErr = t->writeChunk(static_cast<int>(req.Index), req.Begin, msg.Piece);
    torrentConcurrentChunkWrites().Add(-1);
  }
  piece.decrementPendingWrites();
  if (writeErr) {
    logger.Levelf(log::Level::Error, "writing received chunk %v: %v", r, writeErr);
    // The chunk was taken off the pending set before the write, so it has to be put back to be
    // fetched again.
    t->pendRequest(r);
    updateRequests("Peer.receiveChunk error writing chunk");
    t->onWriteChunkErr(writeErr);
    return nullptr;
  }
  t->addDirtier(this, static_cast<int>(req.Index));
  // The last write to finish queues the check: of two blocks in flight, the first still sees
  // pendingWrites at 1 and leaves it to the second.
  if (piece.allChunksDirty() && piece.pendingWrites == 0) t->queuePieceCheck(static_cast<int>(req.Index));
  t->cl->event.notify_all();
  t->queuePublish(static_cast<int>(req.Index));
  return nullptr;
}

// Gives true without sending when nothing changes, otherwise the result of writeInterested. A
// finished period of interest is added to priorInterest; writeStatus adds the running one.
bool Peer::setInterested(bool interested) {
  if (Interested == interested) return true;
  Interested = interested;
  if (interested) {
    lastBecameInterested = Clock::now();
  } else if (lastBecameInterested != Clock::time_point{}) {
    priorInterest += Clock::now() - lastBecameInterested;
  }
  updateExpectingChunks();
  return writeInterested(interested);
}

// True when requests are outstanding, we are interested, and the peer either does not choke us or
// has allowed-fast a piece that one of the requests lies in.
bool Peer::expectingChunks() const {
  if (Requests.IsEmpty() || !Interested) return false;
  if (!peerChoking) return true;
  const RequestIndex perPiece = t->chunksPerRegularPiece();
  if (perPiece == 0) return false;
  // Walk whichever set is smaller, asking the other one by lookup, so that the cost follows the
  // requests however many allowed-fast indexes the peer sent.
  bool any = false;
  if (peerAllowedFast.GetCardinality() <= Requests.GetCardinality()) {
    peerAllowedFast.Iterate([&](std::uint32_t p) {
      const std::uint64_t begin = std::uint64_t{p} * perPiece;
      // Without this test the cast would wrap to a low index and match requests of an unrelated
      // piece.
      if (begin + perPiece > std::uint64_t{1} << 32) return false;
      const auto b32 = static_cast<RequestIndex>(begin);
      // The difference of two ranks counts the requests within the piece: with 16 chunks per
      // piece, piece 2 spans 32 to 47, and Rank(47) above Rank(31) means that one is outstanding.
      // Piece 0 has no index before it, hence the 0.
      const std::uint64_t before = b32 == 0 ? 0 : Requests.Rank(b32 - 1);
      any = Requests.Rank(static_cast<RequestIndex>(begin + perPiece - 1)) > before;
      return !any;
    });
  } else {
    Requests.Iterate([&](RequestIndex r) {
      any = peerAllowedFast.Contains(r / perPiece);
      return !any;
    });
  }
  return any;
}

// Works as a stopwatch in which a zero time point means stopped. Starting while it runs keeps the
// earlier start, and stopping adds the elapsed time to the total. It must be called after changes
// to Requests, Interested or peerChoking, or the total drifts.
void Peer::updateExpectingChunks() {
  const bool expecting = t && expectingChunks();
  if (expecting) {
    if (lastStartedExpectingToReceiveChunks == Clock::time_point{}) lastStartedExpectingToReceiveChunks = Clock::now();
  } else if (lastStartedExpectingToReceiveChunks != Clock::time_point{}) {
    cumulativeExpectedToReceiveChunks += Clock::now() - lastStartedExpectingToReceiveChunks;
    lastStartedExpectingToReceiveChunks = {};
  }
}

bool Peer::peerHasPiece(int i) const {
  const auto [all, known] = peerHasAllPieces();
  // The flag settles the matter only when it is also known; otherwise the bitmap decides.
  if (all && known) return true;
  return peerPieces().Contains(static_cast<std::uint32_t>(i));
}

// A peer with everything is wanted as long as any piece is pending. Without the info, pending
// pieces cannot be compared, so having any piece is enough.
bool Peer::peerHasWantedPieces() const {
  if (peerHasAllPieces().first) return !t->haveAllPieces() && !t->_pendingPieces.IsEmpty();
  if (!t->haveInfo()) return !peerPieces().IsEmpty();
  bool any = false;
  peerPieces().Iterate([&](std::uint32_t i) {
    any = t->_pendingPieces.Contains(i);
    return !any;
  });
  return any;
}

pieceIndexBitmap Peer::newPeerPieces() const {
  pieceIndexBitmap out = peerPieces().Clone();
  // Without the info the count is unknown; the all-pieces flag then stands for itself.
  if (peerHasAllPieces().first && t->haveInfo()) {
    for (int i = 0; i < t->numPieces(); ++i) out.Add(static_cast<std::uint32_t>(i));
  }
  return out;
}

int Peer::bestPeerNumPieces() const { return t && t->haveInfo() ? t->numPieces() : peerMinPieces; }

// Sending blocks counts as helpful only while the torrent is seeding; otherwise only useful blocks
// received do.
Clock::time_point Peer::lastHelpful() const {
  Clock::time_point last = lastUsefulChunkReceived;
  if (t && t->seeding() && lastChunkSent > last) last = lastChunkSent;
  return last;
}

Result<std::uint32_t> Peer::peerPriority() const {
  if (!RemoteAddr) return std::unexpected(ostrim::NewError("no remote address"));
  const auto a = addrPortFromPeerRemoteAddr(*RemoteAddr);
  if (!a) return std::unexpected(a.error());
  return bep40Priority(*a, localPublicAddr);
}

OptIP Peer::remoteIp() const {
  if (!RemoteAddr) return std::nullopt;
  const auto ipPort = tryIpPortFromNetAddr(*RemoteAddr);
  if (!ipPort) return std::nullopt;
  return ipPort->ip;
}

std::string eventAgeString(Clock::time_point t) {
  if (t == Clock::time_point{}) return "never";
  return ostrim::Sprintf("%.2fs ago", std::chrono::duration<double>(Clock::now() - t).count());
}

namespace {

std::string durationText(Clock::duration d) {
  return ostrim::Sprintf("%.3fs", std::chrono::duration<double>(d).count());
}

}  // namespace

void Peer::writeStatus(std::string& out) const {
  if (closed.isSet()) out += "CLOSED: ";
  for (const auto& line : peerImplStatusLines()) out += line + "\n";
  const auto prio = peerPriority();
  out += ostrim::Sprintf("bep40-prio: %08x", prio ? *prio : 0u);
  if (!prio) out += ": " + prio.error().message();
  out += "\n";
  // The running period is added to a local copy, so the figure is current and the peer's state
  // stays as it was. The same is done for the expecting time below.
  Clock::duration interest = priorInterest;
  if (Interested && lastBecameInterested != Clock::time_point{}) interest += Clock::now() - lastBecameInterested;
  Clock::duration expecting = cumulativeExpectedToReceiveChunks;
  if (lastStartedExpectingToReceiveChunks != Clock::time_point{}) {
    expecting += Clock::now() - lastStartedExpectingToReceiveChunks;
  }
  out += ostrim::Sprintf("last msg: %s, connected: %s, last helpful: %s, itime: %s, etime: %s\n",
                         eventAgeString(lastMessageReceived), eventAgeString(completedHandshake),
                         eventAgeString(lastHelpful()), durationText(interest), durationText(expecting));
  const int have = peerHasAllPieces().first ? bestPeerNumPieces() : static_cast<int>(peerPieces().GetCardinality());
  std::string flags;
  if (Interested) flags += "i";
  if (choking) flags += "c";
  flags += "-" + connectionFlags() + "-";
  if (peerInterested) flags += "i";
  if (peerChoking) flags += "c";
  const double secs = std::chrono::duration<double>(expecting).count();
  const auto useful = _stats.BytesReadUsefulData.Int64();
  // The test for zero avoids 0 / 0 for a peer that has delivered nothing and was never expected
  // to.
  const double rate = useful == 0 ? 0 : static_cast<double>(useful) / secs;
  out += ostrim::Sprintf(
      "%d/%d completed, %d pieces touched, good chunks: %v/%v:%v reqq: %d+%v/(%d/%d):%d/%d, flags: %s, dr: %.1f KiB/s\n",
      have, bestPeerNumPieces(), peerTouchedPieces.size(), _stats.ChunksReadUseful.Int64(), _stats.ChunksRead.Int64(),
      _stats.ChunksWritten.Int64(), Requests.GetCardinality(), Cancelled.GetCardinality(), nominalMaxRequests(),
      PeerMaxRequests, peerRequests.size(), localClientReqq, flags, rate / 1024);
  out += "requested pieces:";
  // Neighbouring requests of one piece are folded into a run: requests in pieces 5, 5, 7, 5 print
  // as 5(2) 7(1) 5(1). The last run is still open when the walk ends and is printed after it.
  std::optional<std::uint32_t> runPiece;
  int runLen = 0;
  Requests.Iterate([&](RequestIndex r) {
    // The lower bound of 1 prevents a division by zero when the chunk count per piece is 0.
    const std::uint32_t p = r / std::max<RequestIndex>(1, t->chunksPerRegularPiece());
    if (runPiece && *runPiece == p) {
      ++runLen;
    } else {
      if (runPiece) out += ostrim::Sprintf(" %v(%v)", *runPiece, runLen);
      runPiece = p;
      runLen = 1;
    }
    return true;
  });
  if (runPiece) out += ostrim::Sprintf(" %v(%v)", *runPiece, runLen);
  out += "\n";
}

void Peer::deletePeerRequest(const types::Request& r) {
  const auto it = peerRequests.find(r);
  // A request that is not queued is ignored, so removing one twice does no harm.
  if (it == peerRequests.end()) return;
  peerRequestState& state = *it->second;
  if (state.allocReservation) state.allocReservation->Drop();
  // state is reached through the map entry, so the reservation and the queued read are dealt with
  // before the entry is erased.
  if (state.queuedRead) pendingUploadReads.erase(*state.queuedRead);
  peerRequests.erase(it);
}

std::int64_t Peer::netGoodPiecesDirtied() const {
  return _stats.PiecesDirtiedGood.Int64() - _stats.PiecesDirtiedBad.Int64();
}

void Peer::deleteAllPeerRequests() {
  for (auto& [req, state] : peerRequests) {
    if (state->allocReservation) state->allocReservation->Drop();
  }
  peerRequests.clear();
  // Emptied along with peerRequests, so that no queued read outlives the request it was for.
  pendingUploadReads.clear();
}

void Peer::close() {
  if (closed.isSet()) return;
  // Set before onClose and the callbacks, so that a nested call to close returns at once and the
  // teardown runs a single time.
  closed.set();
  for (auto& [req, state] : peerRequests) {
    if (state->allocReservation) state->allocReservation->Drop();
  }
  onClose();
  // A peer closed during the handshakes may have no torrent, and then there is no availability or
  // dirtier record to take back.
  if (t) {
    t->decPeerPieceAvailability(this);
    t->retireDirtier(*this);
  }
  if (callbacks) {
    for (const auto& f : callbacks->PeerClosed) f(this);
  }
}

}  // namespace torrent
