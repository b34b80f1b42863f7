// A connection's message writer (a buffer filled under the client lock and drained to the socket
// by a task of its own) and the serving of the peer's upload requests.

#include <algorithm>
#include <thread>

#include "base/fatal.h"
#include "base/format.h"
#include "torrent/client.h"
#include "torrent/log/error_level.h"
#include "torrent/peer_conn.h"
#include "torrent/rate/rate.h"
#include "torrent/vars.h"

namespace torrent {

namespace {

// Storage reads of one connection run on at most this many tasks at once; further requests wait
// in the connection's queue, so a peer cannot make the client start a thread per request.
constexpr int maxUploadReadersPerConn = 4;

}  // namespace

std::string requestString(const types::Request& r) {
  return ostrim::Sprintf("{%v {%v %v}}", r.Index, r.Begin, r.Length);
}

// A false result does not mean the message was refused: it is appended whole either way, and the
// caller should stop producing until the buffer has drained.
bool peerConnMsgWriter::write(const pp::Message& msg) {
  std::lock_guard lock(mu_);
  if (Error err = msg.AppendBinary(writeBuffer_)) ostrim::fatalf("marshalling message: %v", err);
  ++wakes_;
  cv_.notify_all();
  return writeBuffer_.size() < writeBufferHighWaterLen;
}

// The counter matters more than the notification: a writer busy filling is not waiting on cv_, but
// it compares wakes_ before it sleeps.
void peerConnMsgWriter::tickle() {
  std::lock_guard lock(mu_);
  ++wakes_;
  cv_.notify_all();
}

// Only the earliest time is kept: with a fill due in 5 s, a call for 2 s from now replaces it and
// a call for 9 s changes nothing.
void peerConnMsgWriter::wakeAt(Clock::time_point t) {
  std::lock_guard lock(mu_);
  if (!fillAt_ || t < *fillAt_) fillAt_ = t;
  cv_.notify_all();
}

std::size_t peerConnMsgWriter::buffered() {
  std::lock_guard lock(mu_);
  return writeBuffer_.size();
}

// True can also mean that the connection closed with the buffer still full, so a caller that needs
// an open connection must check for that itself.
bool peerConnMsgWriter::waitBufferedBelow(std::size_t n, Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [&] { return writeBuffer_.size() < n || closed->isSet(); });
}

void peerConnMsgWriter::run(std::chrono::nanoseconds keepAliveTimeout) {
  auto lastWrite = Clock::now();
  bool timerArmed = true;
  std::vector<std::uint8_t> front;
  for (;;) {
    if (closed->isSet()) return;
    std::uint64_t seen;
    {
      std::lock_guard lock(mu_);
      seen = wakes_;
      // A fill that still needs a later one asks again.
      if (fillAt_ && *fillAt_ <= Clock::now()) fillAt_.reset();
    }
    // mu_ must not be held here: the hook takes the client lock and then appends through write(),
    // which locks mu_ itself. The order is client lock first, then mu_.
    fillWriteBuffer();
    const bool keep = keepAlive();
    {
      std::unique_lock lock(mu_);
      if (writeBuffer_.empty() && Clock::now() - lastWrite >= keepAliveTimeout && keep) {
        // Four zero bytes are a message length of 0, which is the keep-alive of the peer protocol.
        writeBuffer_.insert(writeBuffer_.end(), 4, 0);
        torrentVars().Add("written keepalives", 1);
      }
      if (writeBuffer_.empty()) {
        // A wake that came after the fill began is not lost: it changed wakes_. The keep-alive
        // timer fires once per write; after that only a wake brings the next look.
        const auto woken = [&] { return wakes_ != seen || closed->isSet(); };
        const auto keepAliveAt = lastWrite + keepAliveTimeout;
        // Sleeps until the nearer deadline: with the keep-alive due in 60 s and a fill due in 5 s,
        // it waits 5 s. Once the keep-alive timer is spent, the fill time is the one deadline
        // left.
        if (fillAt_ && (!timerArmed || *fillAt_ < keepAliveAt)) {
          (void)cv_.wait_until(lock, *fillAt_, woken);
        } else if (timerArmed) {
          // A timeout without a wake yields false and disarms the timer. Were it left armed while
          // keepAlive() says no, the deadline would stay in the past and the loop would spin.
          timerArmed = cv_.wait_until(lock, keepAliveAt, woken);
        } else {
          cv_.wait(lock, woken);
        }
        continue;
      }
      // front is empty at this point, so producers get an empty buffer back at once and the socket
      // write below needs no lock.
      front.swap(writeBuffer_);
      // A read loop held back by a full buffer may go on.
      cv_.notify_all();
    }
    // Gather up to one socket write's worth before writing: each fill may add only a little
    // (it stops at the buffer's low-water mark), and a few large writes cost both ends far less
    // than many small ones.
    while (front.size() < maxGatheredWrite && !closed->isSet()) {
      fillWriteBuffer();
      std::lock_guard lock(mu_);
      // A fill that added nothing means there is no more to send for now, so what has been
      // gathered goes out without waiting.
      if (writeBuffer_.empty()) break;
      front.insert(front.end(), writeBuffer_.begin(), writeBuffer_.end());
      writeBuffer_.clear();
      cv_.notify_all();
    }
    for (std::size_t off = 0; off < front.size();) {
      // 150000 gathered bytes go out as slices of 65535, 65535 and 18930.
      const std::size_t n = std::min(maxSocketWrite, front.size() - off);
      const io::IoResult res = w->Write(std::span<const std::uint8_t>(front.data() + off, n));
      if (res.err) {
        logger.Levelf(log::Level::Debug, "error writing: %v", res.err);
        return;
      }
      if (res.n != n) ostrim::fatal("expected full write");
      off += n;
    }
    front.clear();
    lastWrite = Clock::now();
    timerArmed = true;
  }
}

// Call it once t, w and logger are set: the writer gets copies of w and logger here, so later
// changes to those fields do not reach it.
void PeerConn::startMessageWriter() {
  // The writer and its hooks may run after the torrent's last owner let go of it (a drop closes
  // the connection, and the writer notices only when it next looks): the hooks reach the torrent
  // only through a weak reference, and the task holds it until it has closed the connection.
  auto self = shared_from_this();
  std::weak_ptr<PeerConn> weak = self;
  std::weak_ptr<Torrent> torrent = t->shared_from_this();
  messageWriter.fillWriteBuffer = [weak, torrent] {
    auto c = weak.lock();
    auto keep = torrent.lock();
    if (!c || !keep) return;
    std::lock_guard lock(keep->cl->_mu);
    // The connection may have closed while this hook waited for the client lock, so the check is
    // made again under it.
    if (!c->closed.isSet()) c->fillWriteBuffer();
  };
  messageWriter.keepAlive = [weak, torrent] {
    auto c = weak.lock();
    auto keep = torrent.lock();
    if (!c || !keep) return false;
    SharedClientLock lock(keep->cl->_mu);
    return c->useful();
  };
  messageWriter.closed = &closed;
  messageWriter.logger = logger;
  messageWriter.w = w;
  writerStarted = true;
  // The strong reference to the connection keeps messageWriter, and the closed event it points to,
  // alive for as long as run() uses them.
  t->cl->spawn([self, keep = t->shared_from_this()] {
    self->messageWriter.run(keep->cl->config->KeepAliveTimeout);
    std::lock_guard lock(keep->cl->_mu);
    self->close();
  });
}

// Statistics are counted when the message is buffered, before its bytes reach the socket;
// wroteBytes keeps the byte totals.
bool PeerConn::write(const pp::Message& msg) {
  torrentVars().Add(ostrim::Sprintf("messages written of type %s", pp::String(msg.Type)), 1);
  const bool ok = messageWriter.write(msg);
  wroteMsg(msg);
  tickleWriter();
  return ok;
}

void PeerConn::wroteMsg(const pp::Message& msg) {
  if (msg.Type == pp::MessageType::Extended && PeerExtensionIDs) {
    for (const auto& [name, num] : *PeerExtensionIDs) {
      if (num == msg.ExtendedID) {
        torrentVars().Add(ostrim::Sprintf("Extended messages written for protocol %q", name), 1);
      }
    }
  }
  if (msg.Type == pp::MessageType::Piece) {
    allStats([&](ConnStats& s) {
      s.ChunksWritten.Add(1);
      s.BytesWrittenData.Add(static_cast<std::int64_t>(msg.Piece.size()));
    });
  }
}

void PeerConn::wroteBytes(std::int64_t n) {
  _stats.BytesWritten.Add(n);
  // Until the flag is set, bytes go to the connection's own count alone. Whoever sets it must
  // carry the earlier ones over, or the torrent and client totals fall short.
  if (reconciledHandshakeStats && t) {
    t->stats.BytesWritten.Add(n);
    t->cl->connStats.BytesWritten.Add(n);
  }
}

bool PeerConn::writeInterested(bool interested) {
  pp::Message msg;
  msg.Type = interested ? pp::MessageType::Interested : pp::MessageType::NotInterested;
  return write(msg);
}

bool PeerConn::_request(const types::Request& r) { return write(r.ToMsg(pp::MessageType::Request)); }

// Unlike _request, the result says nothing about room in the buffer: it tells whether the peer
// answers a cancel with a reject.
bool PeerConn::_cancel(RequestIndex ri) {
  const chunkRequest c = t->requestIndexToRequest(ri);
  write(types::Request(c.Index, types::ChunkSpec{c.Begin, c.Length}).ToMsg(pp::MessageType::Cancel));
  return remoteRejectsCancels();
}

bool PeerConn::choke(const std::function<bool(const pp::Message&)>& writeFn) {
  if (choking) return true;
  choking = true;
  pp::Message msg;
  msg.Type = pp::MessageType::Choke;
  const bool ok = writeFn(msg);
  // Without the fast extension a choke silently voids the peer's pending requests, so they are
  // forgotten here. With it they stay pending until each is served or rejected.
  if (!fastEnabled()) deleteAllPeerRequests();
  return ok;
}

void PeerConn::fillWriteBuffer() {
  // Refilling starts only at 16384 bytes or fewer, so with 20000 waiting nothing is added. Our own
  // requests are written before peer exchange and uploads, so that blocks cannot crowd them out.
  if (messageWriter.buffered() > writeBufferLowWaterLen) return;
  maybeUpdateActualRequestState();
  if (pex.IsEnabled() && !pex.Share([this](const pp::Message& m) { return write(m); })) return;
  upload([this](const pp::Message& m) { return write(m); });
}

// Uploads.

std::optional<std::int64_t> PeerConn::maximumPeerRequestChunkLength() const {
  const auto& l = t->cl->config->UploadRateLimiter;
  if (!l || l->Limit() == rate::Inf) return std::nullopt;
  return l->Burst();
}

// Callers must check fastEnabled() first. The request need not be pending: onReadRequest also
// rejects ones it never recorded.
void PeerConn::reject(const types::Request& r) {
  if (!fastEnabled()) ostrim::fatal("fast not enabled");
  write(r.ToMsg(pp::MessageType::Reject));
  deletePeerRequest(r);
}

Error PeerConn::onReadRequest(const types::Request& r) {
  requestedChunkLengths().Add(std::to_string(r.Length), 1);
  // This comes before the paths that reject: reject() forgets a request by its value, so a
  // duplicate reaching one would remove the original.
  if (peerRequests.contains(r)) {
    torrentVars().Add("duplicate requests received", 1);
    if (fastEnabled()) return ostrim::NewError("received duplicate request with fast enabled");
    return nullptr;
  }
  if (choking) {
    torrentVars().Add("requests received while choking", 1);
    if (fastEnabled()) {
      torrentVars().Add("requests rejected while choking", 1);
      reject(r);
    }
    return nullptr;
  }
  if (static_cast<int>(peerRequests.size()) >= localClientReqq) {
    torrentVars().Add("requests received while queue full", 1);
    if (fastEnabled()) reject(r);
    return nullptr;
  }
  // A block larger than the limiter's burst could never be let through, and upload() treats one as
  // fatal, so it has to be stopped here.
  if (const auto maxLen = maximumPeerRequestChunkLength(); maxLen && r.Length > *maxLen) {
    Error err = ostrim::Errorf("peer requested chunk too long (%v)", r.Length);
    logger.Levelf(log::Level::Warning, "%s", err.message());
    if (fastEnabled()) {
      reject(r);
      return nullptr;
    }
    return err;
  }
  // The index is checked in 64 bits before it is narrowed to int, so the piece lookups here and
  // below see only indexes under numPieces().
  if (!t->haveInfo() || static_cast<std::int64_t>(r.Index) >= t->numPieces() ||
      !t->pieceComplete(static_cast<int>(r.Index))) {
    requestsReceivedForMissingPieces().Add(1);
    return ostrim::Errorf("peer requested piece we don't have: %v", r.Index);
  }
  // The sum is taken in 64 bits so that it cannot wrap. In a piece of 262144 bytes, begin 245760
  // with length 16384 just fits; begin 245761 does not.
  if (std::uint64_t{r.Begin} + r.Length > static_cast<std::uint64_t>(t->pieceLength(static_cast<int>(r.Index)))) {
    torrentVars().Add("bad requests received", 1);
    return ostrim::NewError("chunk overflows piece");
  }
  auto state = std::make_shared<peerRequestState>();
  state->allocReservation = peerRequestDataAllocLimiter->Reserve(r.Length);
  // The state remembers its place in the list, so a cancelled request can be taken out without a
  // search; list iterators survive changes to other entries.
  state->queuedRead = pendingUploadReads.insert(pendingUploadReads.end(), r);
  peerRequests.emplace(r, std::move(state));
  if (activeUploadReads < maxUploadReadersPerConn) {
    // Counted here rather than in the task, so a burst of requests arriving before the tasks start
    // cannot exceed the limit. Beyond it, the running readers pick up the queue.
    ++activeUploadReads;
    // The torrent is held for the reads: a drop closes the connection, but a read under way
    // finishes first.
    t->cl->spawn([self = shared_from_this(), keep = t->shared_from_this()] { self->uploadReadWorker(); });
  }
  return nullptr;
}

// The last look at the queue and the lowering of activeUploadReads happen under one hold of the
// client lock. A new request is therefore either seen by this reader or finds the count lowered
// and may start another.
void PeerConn::uploadReadWorker() {
  auto& mu = t->cl->_mu;
  mu.Lock();
  while (!pendingUploadReads.empty() && !closed.isSet()) {
    const types::Request r = pendingUploadReads.front();
    pendingUploadReads.pop_front();
    // Whatever leaves peerRequests leaves the queue with it.
    const auto it = peerRequests.find(r);
    if (it == peerRequests.end()) ostrim::fatal("queued upload read without its request");
    auto state = it->second;
    // pop_front has invalidated this iterator; left set, a later deletion of the request would use
    // it.
    state->queuedRead.reset();
    mu.Unlock();
    peerRequestDataReader(r, state);
    mu.Lock();
  }
  --activeUploadReads;
  mu.Unlock();
}

// Runs without the client lock, since both the wait for memory budget and the storage read can
// block. The request may leave peerRequests meanwhile; the shared state then just takes the data
// and is freed with its last owner.
void PeerConn::peerRequestDataReader(types::Request r, std::shared_ptr<peerRequestState> state) {
  if (Error err = state->allocReservation->Wait(ostrim::Context::Background())) {
    logger.Levelf(log::ErrorLevel(err).value_or(log::Level::Debug), "waiting for alloc limit reservation: %v", err);
    return;
  }
  auto b = readPeerRequestData(r);
  std::lock_guard lock(t->cl->_mu);
  if (!b) {
    peerRequestDataReadFailed(b.error(), r);
    return;
  }
  torrentVars().Add("peer request data read successes", 1);
  state->data = std::move(*b);
  tickleWriter();
}

Result<std::vector<std::uint8_t>> PeerConn::readPeerRequestData(const types::Request& r) {
  std::vector<std::uint8_t> b(r.Length);
  // With pieces of 262144 bytes, index 2 and begin 16384 read from torrent offset 540672.
  const io::IoResult res =
      t->readAt(b, static_cast<std::int64_t>(r.Index) * t->infoPieceLength() + static_cast<std::int64_t>(r.Begin));
  if (res.n == b.size()) return b;
  // A short read without an error is still a failure; a partly filled block must not be sent.
  return std::unexpected(res.err ? res.err : io::ErrUnexpectedEOF());
}

void PeerConn::peerRequestDataReadFailed(const Error& err, const types::Request& r) {
  torrentVars().Add("peer request data read failures", 1);
  logger.Levelf(log::Level::Warning, "error reading chunk for peer Request %v: %v", requestString(r), err);
  if (t->closed.isSet()) return;
  // A failed read casts doubt on the piece being complete, so its completion is looked at again
  // before more requests for it are accepted.
  if (t->pieceComplete(static_cast<int>(r.Index))) t->updatePieceCompletion(static_cast<int>(r.Index));
  if (fastEnabled()) {
    reject(r);
    return;
  }
  if (choking) logger.Levelf(log::Level::Warning, "already choking peer, requests might not be rejected correctly");
  // Without the fast extension a single request cannot be refused, so choking is the way to tell
  // the peer that its requests are void.
  choke([this](const pp::Message& m) { return write(m); });
}

bool PeerConn::uploadAllowed() const {
  const auto& cfg = *t->cl->config;
  if (cfg.NoUpload || t->dataUploadDisallowed) return false;
  if (t->seeding()) return true;
  if (!peerHasWantedPieces()) return false;
  // A peer that has sent us nothing still gets 102400 bytes of credit. The test precedes each
  // block, so with 16384-byte blocks it passes at 98304 and a seventh block goes out.
  return _stats.BytesWrittenData.Int64() < _stats.BytesReadData.Int64() + 100 * 1024;
}

bool PeerConn::sendChunk(const types::Request& r, const std::function<bool(const pp::Message&)>& writeFn,
                         peerRequestState& state) {
  lastChunkSent = Clock::now();
  // The budget covers the block only while it waits here; from now on the write buffer's own
  // limits bound it. The data is moved out, so a state can be sent once.
  if (state.allocReservation) state.allocReservation->Release();
  pp::Message msg;
  msg.Type = pp::MessageType::Piece;
  msg.Index = r.Index;
  msg.Begin = r.Begin;
  msg.Piece = std::move(*state.data);
  return writeFn(msg);
}

void PeerConn::setRetryUploadTimer(Clock::duration d) {
  // One timer at a time: while one is armed, further calls are dropped along with their delay.
  if (uploadRetryArmed->exchange(true)) return;
  t->cl->spawn([self = shared_from_this(), d] {
    (void)self->closed.waitFor(d);
    // Disarmed before the tickle, so that the fill it causes can arm a new timer if the limiter
    // still refuses.
    self->uploadRetryArmed->store(false);
    self->tickleWriter();
  });
}

// Sends blocks until the buffer is full (false), none is ready or the rate limit is reached
// (true), or uploading is no longer allowed, which ends in a choke.
bool PeerConn::upload(const std::function<bool(const pp::Message&)>& writeFn) {
  while (uploadAllowed()) {
    if (choking) {
      choking = false;
      pp::Message msg;
      msg.Type = pp::MessageType::Unchoke;
      if (!writeFn(msg)) return false;
    }
    // The map is sorted by index, begin and length, so among the blocks already read the lowest
    // goes first, whatever order they were asked in.
    auto it = std::find_if(peerRequests.begin(), peerRequests.end(),
                           [](const auto& e) { return e.second->data.has_value(); });
    if (it == peerRequests.end()) return true;
    const types::Request r = it->first;
    if (const auto& l = t->cl->config->UploadRateLimiter; l && l->Limit() != rate::Inf) {
      if (static_cast<std::int64_t>(r.Length) > l->Burst()) {
        ostrim::fatalf("upload rate limiter burst size < %d", r.Length);
      }
      if (!l->AllowN(r.Length)) {
        // 16384 bytes at 65536 bytes per second give a wait of 0.25 s. The floor of 1.0 avoids
        // dividing by a zero limit. The request stays pending for the retry.
        const double secs = static_cast<double>(r.Length) / std::max(l->Limit(), 1.0);
        setRetryUploadTimer(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs)));
        return true;
      }
    }
    auto state = it->second;
    peerRequests.erase(it);
    if (!sendChunk(r, writeFn, *state)) return false;
  }
  return choke(writeFn);
}

void PeerConn::onPeerSentCancel(const types::Request& r) {
  const auto it = peerRequests.find(r);
  // A cancel that crosses its block on the way lands here, because upload() removes a request as
  // it sends it.
  if (it == peerRequests.end()) {
    torrentVars().Add("unexpected cancels received", 1);
    return;
  }
  // With the fast extension a cancelled request still needs an answer, so the peer gets a reject
  // in place of the block.
  if (fastEnabled()) {
    reject(r);
    return;
  }
  deletePeerRequest(r);
}

}  // namespace torrent
