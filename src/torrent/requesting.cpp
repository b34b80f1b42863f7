// Requesting: the torrent's piece request order kept current piece by piece, the adapters through
// which the request strategy sees torrents and pieces, and for one peer at a time the requests it
// should hold and the moves that get it there. Everything runs with the client lock held.

#include <algorithm>

#include "base/fatal.h"
#include "base/format.h"
#include "torrent/client.h"
#include "torrent/peer_conn.h"

namespace torrent {

namespace rs = request_strategy;

namespace {

class requestStrategyPiece final : public rs::Piece {
 public:
  const Torrent* t = nullptr;
  int index = 0;
  int NumPendingChunks() const override { return t->pieceNumPendingChunks(index); }
  bool Request() const override { return !t->ignorePieceForRequests(index); }
};

class requestStrategyTorrent final : public rs::Torrent {
 public:
  explicit requestStrategyTorrent(const torrent::Torrent* t = nullptr) { piece_.t = t; }
  const rs::Piece& Piece(int i) const override {
    piece_.index = i;
    return piece_;
  }
  std::int64_t PieceLength() const override { return piece_.t->infoPieceLength(); }
  void reset(const torrent::Torrent* t) { piece_.t = t; }

 private:
  mutable requestStrategyPiece piece_;
};

class requestStrategyInputCommon : public rs::Input {
 public:
  explicit requestStrategyInputCommon(std::int64_t maxUnverifiedBytes) : maxUnverifiedBytes_(maxUnverifiedBytes) {}
  std::int64_t MaxUnverifiedBytes() const override { return maxUnverifiedBytes_; }

 private:
  std::int64_t maxUnverifiedBytes_;
};

class requestStrategyInputSingleTorrent final : public requestStrategyInputCommon {
 public:
  requestStrategyInputSingleTorrent(std::int64_t maxUnverified, const torrent::Torrent* t)
      : requestStrategyInputCommon(maxUnverified), t_(t) {}
  std::pair<std::int64_t, bool> Capacity() const override { return {0, false}; }
  const rs::Torrent& Torrent(const infohash::T&) const override { return t_; }

 private:
  requestStrategyTorrent t_;
};

class requestStrategyInputMultiTorrent final : public requestStrategyInputCommon {
 public:
  requestStrategyInputMultiTorrent(std::int64_t maxUnverified, const Client& cl, storage::TorrentCapacity capFunc)
      : requestStrategyInputCommon(maxUnverified), cl_(cl), capFunc_(std::move(capFunc)) {}
  std::pair<std::int64_t, bool> Capacity() const override { return (*capFunc_)(); }
  const rs::Torrent& Torrent(const infohash::T& ih) const override {
    const auto it = cl_.torrents.find(ih);
    if (it == cl_.torrents.end()) ostrim::fatalf("torrent %v missing from client", ih.HexString());
    view_.reset(it->second.get());
    return view_;
  }

 private:
  const Client& cl_;
  storage::TorrentCapacity capFunc_;
  mutable requestStrategyTorrent view_;
};

}  // namespace

// The piece request order.

bool Torrent::hasStorageCap() const { return storage && storage->impl.Capacity != nullptr; }

const void* Torrent::clientPieceRequestOrderKey() const {
  if (hasStorageCap()) return storage->impl.Capacity.get();
  return this;
}

rs::PieceRequestOrder* Torrent::getPieceRequestOrder() const {
  if (!storage) return nullptr;
  const auto it = cl->pieceRequestOrder.find(clientPieceRequestOrderKey());
  return it == cl->pieceRequestOrder.end() ? nullptr : it->second.get();
}

rs::PieceRequestOrderKey Torrent::pieceRequestOrderKey(int i) const { return {i, infoHash}; }

rs::PieceRequestOrderState Torrent::requestStrategyPieceOrderState(int i) const {
  const auto& p = *pieces[static_cast<std::size_t>(i)];
  return {static_cast<std::int64_t>(connsWithAllPieces.size()) + p.relativeAvailability, purePriority(i),
          piecePartiallyDownloaded(i)};
}

void Torrent::initPieceRequestOrder() {
  if (!storage) return;
  auto& order = cl->pieceRequestOrder[clientPieceRequestOrderKey()];
  if (!order) order = std::make_unique<rs::PieceRequestOrder>(info->Pieces.size() / 20);
}

void Torrent::addRequestOrderPiece(int i) {
  auto* order = getPieceRequestOrder();
  if (!order) return;
  if (hasStorageCap() || !ignorePieceForRequests(i))
    order->Add(pieceRequestOrderKey(i), requestStrategyPieceOrderState(i));
}

void Torrent::updatePieceRequestOrderPiece(int i) {
  auto* order = getPieceRequestOrder();
  if (!order) return;
  if (hasStorageCap()) {
    order->Update(pieceRequestOrderKey(i), requestStrategyPieceOrderState(i));
  } else if (ignorePieceForRequests(i)) {
    order->Delete(pieceRequestOrderKey(i));
  } else {
    order->Add(pieceRequestOrderKey(i), requestStrategyPieceOrderState(i));
  }
}

void Torrent::deletePieceRequestOrder() {
  if (!storage) return;
  const auto it = cl->pieceRequestOrder.find(clientPieceRequestOrderKey());
  if (it == cl->pieceRequestOrder.end()) return;
  for (int i = 0; i < numPieces(); ++i) it->second->Delete(pieceRequestOrderKey(i));
  if (it->second->Len() == 0) cl->pieceRequestOrder.erase(it);
}

Peer* Torrent::requestingPeer(RequestIndex r) const {
  const auto it = requestState.find(r);
  return it == requestState.end() ? nullptr : it->second.peer;
}

Peer* Torrent::cancelRequest(RequestIndex r) {
  Peer* p = requestingPeer(r);
  if (p) p->cancel(r);
  return p;
}

// A peer's desired and actual requests.

Peer::desiredRequestState Peer::getDesiredRequestState() {
  desiredRequestState desired;
  if (!t->haveInfo() || t->closed.isSet() || t->dataDownloadDisallowed) return desired;
  const auto* order = t->getPieceRequestOrder();
  if (!order) return desired;
  const std::int64_t maxUnverified = t->cl->config->MaxUnverifiedBytes;
  std::optional<requestStrategyInputSingleTorrent> single;
  std::optional<requestStrategyInputMultiTorrent> multi;
  const rs::Input* input = nullptr;
  if (t->hasStorageCap()) {
    input = &multi.emplace(maxUnverified, *t->cl, t->storage->impl.Capacity);
  } else {
    input = &single.emplace(maxUnverified, t);
  }
  auto& candidates = t->requestIndexes;
  candidates.clear();
  desired.requestIndexes = &candidates;
  auto& pieceStates = t->requestPieceStates;
  auto dirty = t->dirtyChunks.IteratorType();
  const auto now = Clock::now();
  rs::GetRequestablePieces(*input, *order, [&](const infohash::T& ih, int i, const rs::PieceRequestOrderState& s) {
    if (ih != t->infoHash || !peerHasPiece(i)) return;
    pieceStates[static_cast<std::size_t>(i)] = s;
    const bool allowedFast = peerAllowedFast.Contains(static_cast<std::uint32_t>(i));
    const RequestIndex begin = static_cast<RequestIndex>(i) * t->chunksPerRegularPiece();
    const auto end = begin + static_cast<RequestIndex>(t->piece(i).numChunks());
    dirty.Initialize(t->dirtyChunks);
    iterBitmapUnsetInRange(dirty, begin, end, [&](RequestIndex r) {
      if (!allowedFast) {
        desired.Interested = true;
        if (peerChoking && !Requests.Contains(r)) return;
      }
      if (Cancelled.Contains(r)) return;
      if (!rejectedRequests.empty() && recentlyRejected(r, now)) return;
      candidates.push_back(r);
    });
  });
  return desired;
}

bool Peer::lessByValue(const Torrent::requestCandidate& ca, const Torrent::requestCandidate& cb) const {
  const RequestIndex a = ca.index, b = cb.index;
  const RequestIndex cpp = t->chunksPerRegularPiece();
  const auto pa = a / cpp, pb = b / cpp;
  if (peerChoking) {
    const bool fa = peerAllowedFast.Contains(pa), fb = peerAllowedFast.Contains(pb);
    if (fa != fb) return fa;
  }
  const auto& sa = t->requestPieceStates[pa];
  const auto& sb = t->requestPieceStates[pb];
  if (sa.Priority != sb.Priority) return sa.Priority > sb.Priority;
  const auto& holders = t->requestCandidateHolders;
  const Torrent::requestHolder* ia = ca.held ? &holders[ca.held - 1] : nullptr;
  const Torrent::requestHolder* ib = cb.held ? &holders[cb.held - 1] : nullptr;
  const Peer* ha = ia ? ia->peer : nullptr;
  const Peer* hb = ib ? ib->peer : nullptr;
  if ((ha == this) != (hb == this)) return ha == this;
  if ((ha == nullptr) != (hb == nullptr)) return ha == nullptr;
  if (ha && hb && ha != this && hb != this) {
    const auto na = ha->Requests.GetCardinality(), nb = hb->Requests.GetCardinality();
    if (na != nb) return na > nb;
    if (ia->when == Clock::time_point{} || ib->when == Clock::time_point{}) {
      ostrim::fatal("expected non-zero last requested times");
    }
    if (ia->when != ib->when) return ia->when > ib->when;
  }
  if (sa.Availability != sb.Availability) return sa.Availability < sb.Availability;
  if (sa.Priority == PiecePriority::Readahead) return pa < pb;
  // The torrent's random permutation, read as each piece's rank.
  return t->pieceRequestOrder[pa] < t->pieceRequestOrder[pb];
}

namespace {

// A binary min-heap over v under less, in place: the preferred candidate is taken first.
template <class T, class Less>
void siftDown(std::vector<T>& v, std::size_t i, std::size_t n, const Less& less) {
  for (;;) {
    std::size_t child = 2 * i + 1;
    if (child >= n) return;
    if (child + 1 < n && less(v[child + 1], v[child])) ++child;
    if (!less(v[child], v[i])) return;
    std::swap(v[i], v[child]);
    i = child;
  }
}

}  // namespace

void Peer::applyRequestState(desiredRequestState next) {
  if (!next.Interested && Interested && !allowSendNotInterested()) next.Interested = true;
  if (!setInterested(next.Interested)) return;
  // Each candidate's holder is looked up once. Within the update only the candidates taken
  // change hands (requested here, or cancelled at their holder), so the holders of those still
  // in the heap stay true; the holders' request counts are read afresh in each comparison.
  auto& heap = t->requestCandidates;
  auto& holders = t->requestCandidateHolders;
  heap.clear();
  holders.clear();
  if (next.requestIndexes) {
    heap.reserve(next.requestIndexes->size());
    for (const RequestIndex r : *next.requestIndexes) {
      const auto it = t->requestState.find(r);
      if (it == t->requestState.end()) {
        heap.push_back({r, 0});
      } else {
        holders.push_back(it->second);
        heap.push_back({r, static_cast<std::uint32_t>(holders.size())});
      }
    }
  }
  const auto less = [this](const Torrent::requestCandidate& a, const Torrent::requestCandidate& b) {
    return lessByValue(a, b);
  };
  for (std::size_t i = heap.size() / 2; i-- > 0;) siftDown(heap, i, heap.size(), less);
  const auto originalRequestCount = Requests.GetCardinality();
  bool more = true;
  while (!heap.empty()) {
    if (static_cast<int>(Requests.GetCardinality() + Cancelled.GetCardinality()) >= nominalMaxRequests()) break;
    std::swap(heap.front(), heap.back());
    siftDown(heap, 0, heap.size() - 1, less);
    const RequestIndex r = heap.back().index;
    heap.pop_back();
    if (needRequestUpdate == "Peer.remoteRejectedRequest") continue;
    if (Requests.Contains(r)) continue;
    if (Peer* holder = t->requestingPeer(r); holder && holder != this) {
      if (needRequestUpdate == "Peer.cancel") continue;
      const auto ours = Requests.GetCardinality();
      const auto theirs = holder->Requests.GetCardinality();
      if (ours >= theirs) continue;
      if (ours == theirs - 1 && lastUsefulChunkReceived <= holder->lastUsefulChunkReceived) continue;
      t->cancelRequest(r);
    }
    auto [m, err] = request(r);
    if (err) ostrim::fatalf("request of %v: %v", r, err);
    more = m;
    if (!more) break;
  }
  if (!more) {
    // The update's messages fit the 16 KiB the writer starts with; a refusal means that broke.
    ostrim::fatalf("couldn't fill apply entire request state [newRequests=%v]",
                   Requests.GetCardinality() - originalRequestCount);
  }
  // The window is not reset here: it follows what the peer delivers and rejects (receiveChunk,
  // remoteRejectedRequest), so an update that finds the pipeline full does not shrink it.
  needRequestUpdate.clear();
  lastRequestUpdate = Clock::now();
  if (!Requests.IsEmpty()) madeRequests();
  if (Interested) scheduleRequestRefresh();
}

void PeerConn::afterRequestTimeout(bool& armed, std::function<void(PeerConn&, Torrent&, Clock::time_point)> f) {
  after(t->cl->config->RequestTimeout, armed, std::move(f));
}

void PeerConn::after(Clock::duration timeout, bool& armed,
                     std::function<void(PeerConn&, Torrent&, Clock::time_point)> f) {
  if (armed) return;
  armed = true;
  t->cl->spawn([weak = std::weak_ptr<PeerConn>(shared_from_this()),
                torrent = std::weak_ptr<Torrent>(t->shared_from_this()), &armed, timeout, f = std::move(f)] {
    const auto stamp = Clock::now();
    {
      auto self = weak.lock();
      if (!self || self->closed.waitFor(timeout)) return;
    }
    auto self = weak.lock();
    const auto keep = torrent.lock();
    if (!self || !keep) return;
    std::lock_guard lock(keep->cl->_mu);
    // armed is a member of self, alive while self is held.
    armed = false;
    if (!self->closed.isSet()) f(*self, *keep, stamp);
  });
}

void PeerConn::madeRequests() {
  afterRequestTimeout(requestTimerArmed,
                      [](PeerConn& c, Torrent&, Clock::time_point stamp) { c.requestTimedOut(stamp); });
}

void PeerConn::scheduleRequestRefresh() {
  after(requestRefreshInterval, refreshTimerArmed, [](PeerConn& c, Torrent&, Clock::time_point) {
    if (!c.Interested) return;
    // An update since the timer was set re-armed nothing (the timer was still pending): the next
    // look is a full interval after that update.
    if (!c.needRequestUpdate.empty() || Clock::now() - c.lastRequestUpdate < requestRefreshInterval) {
      c.scheduleRequestRefresh();
      return;
    }
    c.updateRequests("updateRequestsTimer");
  });
}

void PeerConn::scheduleRejectedRetry() {
  after(rejectedRequestRetryDelay, rejectRetryArmed, [](PeerConn& c, Torrent&, Clock::time_point) {
    if (!c.Interested) return;
    // With another update pending (one caused by a reject adds nothing), look again later; so
    // too for rejects that came while the timer ran and are not due yet.
    const bool pending = !c.needRequestUpdate.empty();
    if (!pending) c.updateRequests("retry rejected requests");
    if (c.forgetExpiredRejects(Clock::now()) || pending) c.scheduleRejectedRetry();
  });
}

void PeerConn::requestTimedOut(Clock::time_point stamp) {
  if (Requests.IsEmpty()) return;
  if (lastUsefulChunkReceived >= stamp) {
    madeRequests();
    return;
  }
  // Nobody answered: the requests go back to the pool, and peers with nothing to do take them.
  torrentVars().Add("requests timed out", static_cast<std::int64_t>(Requests.GetCardinality()));
  logger.Levelf(log::Level::Debug, "withdrawing %v unanswered requests", Requests.GetCardinality());
  cancelAllRequests();
  t->iterPeers([](Peer* p) {
    if (p->isLowOnRequests()) p->updateRequests("Peer.requestTimedOut");
  });
}

void Peer::maybeUpdateActualRequestState() {
  if (closed.isSet() || needRequestUpdate.empty()) return;
  if (needRequestUpdate == "updateRequestsTimer" && Clock::now() - lastRequestUpdate < std::chrono::seconds(3)) {
    ostrim::fatal("update requests timer fired too soon");
  }
  auto next = getDesiredRequestState();
  applyRequestState(next);
  // The buffer comes back to the torrent emptied, keeping the larger allocation.
  if (next.requestIndexes && next.requestIndexes != &t->requestIndexes &&
      next.requestIndexes->capacity() > t->requestIndexes.capacity()) {
    std::swap(*next.requestIndexes, t->requestIndexes);
  }
  t->requestIndexes.clear();
}

bool Peer::allowSendNotInterested() const {
  if (t->haveAllPieces()) return true;
  const auto [all, known] = peerHasAllPieces();
  if (all || !known) return false;
  bool allComplete = true;
  peerPieces().Iterate([&](std::uint32_t i) {
    allComplete = t->pieceComplete(static_cast<int>(i));
    return allComplete;
  });
  return allComplete;
}

int Peer::nominalMaxRequests() const {
  // One below the peer's own limit: a peer may count a request until the block it answers with
  // has left its queue, and a request over its limit can then wait there for ten seconds before
  // it is rejected (transmission does).
  return std::max(1, std::min({PeerMaxRequests - 1, peakRequests * 2, maxLocalToRemoteRequests}));
}

}  // namespace torrent
