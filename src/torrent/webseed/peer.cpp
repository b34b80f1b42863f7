// The web-seed peer: its requesters, their request loop and back-off, and its peer operations.

#include "torrent/webseed/peer.h"

#include <random>

#include "base/format.h"
#include "torrent/client.h"
#include "torrent/internal/url/url.h"
#include "torrent/rate_limited_reader.h"

namespace torrent {

// Takes the client lock once for the whole list. addWebSeed does not lock, so it relies on its
// caller holding it.
void Torrent::AddWebSeeds(const std::vector<std::string>& urls, const std::vector<WebseedOpt>& opts) {
  std::lock_guard lock(cl->_mu);
  for (const auto& u : urls) addWebSeed(u, opts);
}

// Does nothing when web seeds are disabled, the torrent is closed or the URL is already listed, so
// a repeated URL in one list yields one peer.
void Torrent::addWebSeed(const std::string& u, const std::vector<WebseedOpt>& opts) {
  if (cl->config->DisableWebseeds || webSeeds.contains(u) || closed.isSet()) return;
  auto ws = std::make_shared<webseedPeer>();
  ws->t = this;
  ws->callbacks = &cl->config->Callbacks_;
  ws->outgoing = true;
  ws->Network = "http";
  ws->reconciledHandshakeStats = true;
  ws->PeerMaxRequests = 128;
  ws->choking = false;
  ws->peerChoking = false;
  if (auto parsed = url::Parse(u)) ws->RemoteAddr = std::make_shared<urlNetAddr>(parsed->Scheme, parsed->Host);
  ws->client.Url = u;
  ws->client.UserAgent = cl->config->HTTPUserAgent;
  if (auto limiter = cl->config->DownloadRateLimiter) {
    ws->client.responseBodyWrapper = [limiter](io::Reader& r) -> std::unique_ptr<io::Reader> {
      return std::make_unique<rateLimitedReader>(limiter, r);
    };
  }
  // Options run after the defaults above, so they can replace the user agent or the body wrapper.
  for (const auto& opt : opts) opt(ws->client);
  for (int i = 0; i < webseedPeer::numRequesters; ++i) {
    // Each task shares ownership of the peer and the torrent, so both outlive the loop. It begins
    // by taking the client lock, so while the caller holds that, no requester sees a half-built
    // peer.
    cl->spawn([ws, keep = shared_from_this(), i] { ws->requester(i); });
  }
  for (const auto& f : cl->config->Callbacks_.NewPeer) f(ws.get());
  ws->logger = logger.WithContextText(ws->String());
  ws->client.logger = ws->logger;
  webSeeds.emplace(u, ws);
  // A torrent that already has its info hands it over now; until a peer gets it, its Pieces stay
  // empty.
  if (info) {
    ws->onGotInfo(*info);
    ws->updateRequests("webseedPeer.addWebSeed");
  }
}

std::string webseedPeer::String() const { return ostrim::Sprintf("webseed peer for %q", client.Url); }

// Only ends the exchange and leaves the entry in place. The requester blocked in doRequest then
// wakes with the cancellation error, erases the entry and gives the request back through
// handleResult. False means that no exchange is running for r.
bool webseedPeer::_cancel(RequestIndex r) {
  const auto it = activeRequests.find(r);
  if (it == activeRequests.end()) return false;
  it->second->Cancel();
  return true;
}

// Calls made while a task is queued collapse into that one. The task clears the flag before it
// updates, so a call arriving during the update queues another instead of being lost.
void webseedPeer::handleUpdateRequests() {
  if (updateTaskPending) return;
  updateTaskPending = true;
  t->cl->spawn([self = shared_from_this(), keep = t->shared_from_this()] {
    std::lock_guard lock(keep->cl->_mu);
    self->updateTaskPending = false;
    self->maybeUpdateActualRequestState();
    // Every requester, not one: an update may have made many requests, and they are fetched
    // side by side.
    self->requesterCond.notify_all();
  });
}

void webseedPeer::onClose() {
  logger.Levelf(log::Level::Debug, "closing");
  cancelAllRequests();
  t->iterPeers([](Peer* p) {
    if (p->isLowOnRequests()) p->updateRequests("webseedPeer.onClose");
  });
  // Idle requesters may be waiting without a deadline; unless woken they would not look at closed
  // again and their tasks would not end.
  requesterCond.notify_all();
}

void webseedPeer::onGotInfo(const metainfo::Info& info) {
  client.SetInfo(std::make_shared<const metainfo::Info>(info));
  client.Pieces.Iterate([&](std::uint32_t i) {
    t->incPieceAvailability(static_cast<int>(i));
    return true;
  });
}

// The second value says whether the first is known, which it is not before the info arrives.
std::pair<bool, bool> webseedPeer::peerHasAllPieces() const {
  if (!t->haveInfo()) return {true, false};
  return {client.Pieces.GetCardinality() == static_cast<std::uint64_t>(t->numPieces()), true};
}

std::vector<std::string> webseedPeer::peerImplStatusLines() const {
  return {client.Url, ostrim::Sprintf("last unhandled error: %v", eventAgeString(lastUnhandledErr))};
}

// Each pass either fetches one request that no other requester has taken, or waits on
// requesterCond. The lock is held while choosing and released during the exchange, the back-offs
// and the wait.
void webseedPeer::requester(int i) {
  std::unique_lock lock(t->cl->_mu);
  while (!closed.isSet()) {
    std::optional<RequestIndex> next;
    Requests.Iterate([&](RequestIndex r) {
      if (activeRequests.contains(r)) return true;
      next = r;
      return false;
    });
    if (next) {
      // Worked out while the lock is still held, because the log line below runs without it.
      const types::Request req = [&] {
        const chunkRequest c = t->requestIndexToRequest(*next);
        return types::Request(c.Index, types::ChunkSpec{c.Begin, c.Length});
      }();
      const Error err = doRequest(lock, *next);
      lock.unlock();
      if (err && !ostrim::Is(err, ostrim::ErrCanceled())) {
        logger.Levelf(log::Level::Debug, "requester %v: error doing webseed request %v: %v", i, requestString(req), err);
      }
      if (ostrim::Is(err, webseed::ErrTooFast())) {
        thread_local std::mt19937_64 rng{std::random_device{}()};
        // Picks 0 to 9999 ms, so requesters refused together do not all return at once. Closing
        // the peer cuts the sleep short.
        const auto ms = std::uniform_int_distribution<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(tooFastBackoff).count() - 1)(rng);
        (void)closed.waitFor(std::chrono::milliseconds(ms));
      }
      Clock::time_point lastErr;
      {
        SharedClientLock shared(t->cl->_mu);
        lastErr = lastUnhandledErr;
      }
      // lastUnhandledErr is shared, so one requester's failure also delays the others as they
      // finish. With a failure at second 0, one that finishes at second 3 waits 2 more seconds,
      // even if its own fetch succeeded.
      if (lastErr != Clock::time_point{}) {
        const auto until = lastErr + unhandledErrBackoff;
        if (until > Clock::now()) (void)closed.waitFor(until - Clock::now());
      }
      lock.lock();
      continue;
    }
    // Arms the timer only if none is armed, requests are running low and there is something to ask
    // for; otherwise the wait below has no deadline.
    if (!t->dataDownloadDisallowed && isLowOnRequests() && !updateRequestor) {
      const auto desired = getDesiredRequestState();
      const bool any = desired.requestIndexes && !desired.requestIndexes->empty();
      t->requestIndexes.clear();
      if (any) updateRequestor = Clock::now() + updateRequestsDelay;
    }
    // The timer goes off for whichever requester waits until it; a requester that is woken
    // before stops it. One that waited for a timer since replaced just looks again.
    bool woken = true;
    if (updateRequestor) {
      // A copy: others may re-arm the timer while this one waits.
      const Clock::time_point deadline = *updateRequestor;
      woken = requesterCond.wait_until(lock, deadline) == std::cv_status::no_timeout;
    } else {
      requesterCond.wait(lock);
    }
    // Checked again after the wait, since another requester may have handled or re-armed the
    // timer. The first one to find it due resets it under the lock, so one deadline leads to one
    // update.
    if (updateRequestor && Clock::now() >= *updateRequestor) {
      updateRequestor.reset();
      if (!closed.isSet()) requestUpdate();
    } else if (woken) {
      updateRequestor.reset();
    }
  }
}

Error webseedPeer::doRequest(std::unique_lock<ClientLock>& lock, RequestIndex r) {
  const chunkRequest cr = t->requestIndexToRequest(r);
  // Piece 3 at Begin 16384 with pieces of 262144 bytes gives 786432 + 16384 = 802816. The cast
  // keeps the product 64 bits wide for large torrents.
  const std::int64_t off = static_cast<std::int64_t>(cr.Index) * t->infoPieceLength() + cr.Begin;
  std::unique_ptr<webseed::Request> req = client.NewRequest({off, cr.Length});
  // Registered before the lock is released, so that _cancel can find the exchange. The map only
  // borrows the pointer; req owns it.
  activeRequests[r] = req.get();
  const std::shared_ptr<Torrent> keep = t->shared_from_this();
  lock.unlock();
  webseed::RequestResult res = req->Wait();
  const auto n = static_cast<std::int64_t>(res.Bytes.size());
  if (!res.Err) allStats([n](ConnStats& s) { s.receivedChunk(n); });
  readBytes(n);
  lock.lock();
  // Only now, with the lock held: a cancel may reach the request through activeRequests until
  // it leaves it. Its thread has finished, so this does not wait.
  activeRequests.erase(r);
  req.reset();
  // The torrent may have closed while the lock was released; the result is then dropped.
  if (t->closed.isSet()) return nullptr;
  // Copied first, because res is moved into handleResult.
  const Error err = res.Err;
  handleResult(r, cr, std::move(res));
  return err;
}

void webseedPeer::handleResult(RequestIndex r, const chunkRequest& cr, webseed::RequestResult res) {
  if (res.Err) {
    // Cancellations and 503 answers do not start the shared five-second wait: the first is no
    // server failure, and the second has its own random sleep in requester.
    if (!ostrim::Is(res.Err, ostrim::ErrCanceled()) && !ostrim::Is(res.Err, webseed::ErrTooFast()) &&
        !closed.isSet()) {
      logger.Levelf(log::Level::Info, "Request %v rejected: %v",
                    requestString(types::Request(cr.Index, types::ChunkSpec{cr.Begin, cr.Length})), res.Err);
      lastUnhandledErr = Clock::now();
    }
    // The request may have been dropped meanwhile (all requests forgotten): nothing to undo.
    (void)remoteRejectedRequest(r);
    return;
  }
  // The body is wrapped as a Piece message so that it takes the same receiveChunk path as a peer's
  // chunk.
  pp::Message msg;
  msg.Type = pp::MessageType::Piece;
  msg.Index = cr.Index;
  msg.Begin = cr.Begin;
  msg.Piece = std::move(res.Bytes);
  if (Error err = receiveChunk(msg)) {
    // The chunk is no longer expected from us: what we hold of it, if anything, is given back.
    logger.Levelf(log::Level::Debug, "chunk %v refused: %v", r, err);
    (void)remoteRejectedRequest(r);
  }
}

void webseedPeer::requestUpdate() {
  if (closed.isSet()) return;
  const auto desired = getDesiredRequestState();
  const bool any = desired.requestIndexes && !desired.requestIndexes->empty();
  t->requestIndexes.clear();
  if (!any) return;
  // Too early or not needed: an update 2 seconds ago is within the 3-second delay. Waking one
  // requester sends it through its loop again, where it can re-arm the timer.
  if (!isLowOnRequests() || Clock::now() - lastRequestUpdate <= updateRequestsDelay) {
    requesterCond.notify_one();
    return;
  }
  updateRequests("updateRequestsTimer");
}

}  // namespace torrent
