#include "torrent/webtorrent/tracker_client.h"

#include <openssl/rand.h>

#include "base/format.h"
#include "torrent/webtorrent/byte_string.h"
#include "torrent/webtorrent/messages.h"

namespace torrent::webtorrent {

namespace {

using ostrim::Error;
using ostrim::Errorf;
using SteadyClock = std::chrono::steady_clock;

void count(std::string_view name) { webtorrentVars().Add(name, 1); }

Error closedError() { return Errorf("%s closed", TrackerClient::goTypeName()); }

}  // namespace

vars::Map& webtorrentVars() {
  static const std::shared_ptr<vars::Map> m = vars::NewMap("webtorrent");
  return *m;
}

TrackerClient::~TrackerClient() {
  Close();
  Join();
}

void TrackerClient::Start(std::function<void(Error)> onDone) {
  tasks.Spawn([this, onDone = std::move(onDone)] {
    run();
    if (onDone) onDone(Error());
  });
  tasks.Spawn([this] { housekeeping(); });
}

void TrackerClient::Join() { tasks.JoinAll(); }

TrackerClientStats TrackerClient::Stats() const {
  std::lock_guard l(mu);
  return stats;
}

void TrackerClient::run() {
  std::unique_lock l(mu);
  while (!closed) {
    l.unlock();
    const Error err = doWebsocket();
    l.lock();
    Logger.Levelf(closed ? log::Level::Debug : log::Level::Info, "websocket instance ended: %v", err);
    // Cut short by Close, so that closing an engine does not wait out the delay.
    cond.wait_for(l, ReconnectDelay, [&] { return closed; });
  }
}

Error TrackerClient::doWebsocket() {
  count("websocket dials");
  auto [ctx, cancel] = ostrim::Context::WithCancel(ostrim::Context::Background());
  {
    std::lock_guard l(mu);
    ++stats.Dials;
    if (closed) return Errorf("dialing tracker: %w", ostrim::ErrCanceled());
    cancelDial = cancel;
  }
  auto c = Dialer.Dial(ctx, Url, WebsocketTrackerHttpHeader ? WebsocketTrackerHttpHeader() : websocket::Headers{});
  {
    std::lock_guard l(mu);
    cancelDial = nullptr;
  }
  cancel();
  if (!c) return Errorf("dialing tracker: %w", c.error());
  Logger.Levelf(log::Level::Info, "connected");
  std::map<std::string, outboundOfferValue> stale;
  {
    std::lock_guard l(mu);
    // A Close that came during the dial has already looked for a connection to close.
    if (closed) {
      (void)(*c)->Close();
      return closedError();
    }
    wsConn = *c;
    // Taken in the same hold: an announce that writes to this connection once the lock is let go
    // must not be mistaken for one of the previous connection's.
    stale = std::exchange(outboundOffers, {});
    if (Limits.Totals) Limits.Totals->pendingOffers -= stale.size();
    cond.notify_all();
  }
  announceOffers(std::move(stale));
  const Error err = trackerReadLoop(**c);
  std::lock_guard l(mu);
  (void)(*c)->Close();
  return err;
}

void TrackerClient::announceOffers(std::map<std::string, outboundOfferValue> taken) {
  if (taken.empty()) return;
  Logger.Levelf(log::Level::Info, "reannouncing %d infohashes after restart", taken.size());
  for (auto& [id, v] : taken) {
    (void)v.peerConnection->Close();
    spawnAnnounce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, v.infoHash);
  }
}

void TrackerClient::spawnAnnounce(tracker::AnnounceEvent event, const infohash::T& infoHash) {
  tasks.Spawn([this, event, infoHash] {
    if (Error err = Announce(event, infoHash)) {
      Logger.Levelf(log::Level::Debug, "announcing %x: %v", infoHash, err);
    }
  });
}

Error TrackerClient::Announce(tracker::AnnounceEvent event, const infohash::T& infoHash) {
  count("outbound announces");
  if (event.v == tracker::AnnounceEvent::Stopped) return announce(event, infoHash, {});
  {
    // Refused before a peer connection is made for it.
    std::lock_guard l(mu);
    if (outboundOffers.size() + answeredOffers.size() + reservedOffers >= Limits.PendingOffersPerTracker ||
        (Limits.Totals && Limits.Totals->pendingOffers.load() >= Limits.Totals->PendingOffers)) {
      return ostrim::NewError("creating offer: too many pending offers");
    }
    // Held while the offer is made, so that announces running side by side cannot pass the bound.
    ++reservedOffers;
    if (Limits.Totals) ++Limits.Totals->pendingOffers;
  }
  Error err = makeAndAnnounceOffer(event, infoHash);
  // Announced, the offer has taken over the place (announce hands the reservation on); otherwise
  // it is given back.
  if (err) {
    std::lock_guard l(mu);
    --reservedOffers;
    if (Limits.Totals) --Limits.Totals->pendingOffers;
  }
  return err;
}

Error TrackerClient::makeAndAnnounceOffer(tracker::AnnounceEvent event, const infohash::T& infoHash) {
  std::array<std::uint8_t, 20> idBytes{};
  if (::RAND_bytes(idBytes.data(), static_cast<int>(idBytes.size())) != 1) {
    return Errorf("generating offer_id bytes: %w", ostrim::NewError("no random bytes"));
  }
  const std::string offerId = encodeJsonByteString(idBytes);
  std::weak_ptr<TrackerClient> self = weak_from_this();
  auto offer = WebRtc->NewOffer(Logger, ICEServers, offerId, infoHash, [self, offerId](DataChannelConnPtr dc, DataChannelContext ctx) {
    const auto tc = self.lock();
    if (!tc) {
      if (dc) (void)dc->Close();
      return;
    }
    // The WebRTC stack counts the opened channel in "webtorrent"; the client counts it in its stats.
    {
      std::lock_guard l(tc->mu);
      ++tc->stats.ConvertedOutboundConns;
      // Open: no longer half-open, and the channel's owner closes it from now on.
      if (const auto it = tc->answeredOffers.find(offerId); it != tc->answeredOffers.end()) {
        tc->forgetOfferLocked(tc->answeredOffers, it, false);
      }
    }
    if (tc->OnConn) tc->OnConn(std::move(dc), std::move(ctx));
    else if (dc) (void)dc->Close();
  });
  if (!offer) return Errorf("creating offer: %w", offer.error());
  PeerConnectionPtr pc = offer->peerConnection;
  std::vector<pendingOffer> offers;
  offers.push_back(pendingOffer{offerId, std::move(*offer)});
  Error err = announce(event, infoHash, std::move(offers));
  if (err) (void)pc->Close();
  return err;
}

Error TrackerClient::announce(tracker::AnnounceEvent event, const infohash::T& infoHash, std::vector<pendingOffer> offers) {
  if (!GetAnnounceRequest) return Errorf("getting announce parameters: %w", ostrim::NewError("no announce parameters"));
  auto req = GetAnnounceRequest(event, infoHash);
  if (!req) return Errorf("getting announce parameters: %w", req.error());
  AnnounceRequest msg;
  msg.Numwant = static_cast<std::int64_t>(offers.size());
  msg.Uploaded = req->Uploaded;
  msg.Downloaded = req->Downloaded;
  msg.Left = req->Left;
  msg.Event = std::string(req->Event.String());
  msg.InfoHash = encodeJsonByteString(infoHash);
  msg.PeerID = encodeJsonByteString(PeerId);
  for (const auto& o : offers) msg.Offers.push_back(Offer{o.offerId, o.offer.offer});
  auto data = msg.MarshalJSON();
  if (!data) return Errorf("marshalling request: %w", data.error());
  std::unique_lock l(mu);
  if (Error err = writeMessage(l, *data)) return Errorf("write AnnounceRequest: %w", err);
  const auto expires = SteadyClock::now() + Limits.OfferTimeout;
  // Each offer was reserved by Announce and holds its place from here on, in the same hold: an
  // answer that comes at once must not find it counted twice.
  reservedOffers -= offers.size();
  for (auto& o : offers) {
    outboundOffers.insert_or_assign(o.offerId, outboundOfferValue{o.offer.offer, o.offer.peerConnection, infoHash, expires});
  }
  // The housekeeper's wait ends at the earliest expiry.
  cond.notify_all();
  return {};
}

Error TrackerClient::writeMessage(std::unique_lock<std::mutex>& held, const std::string& data) {
  cond.wait(held, [&] { return wsConn != nullptr || closed; });
  if (!wsConn) return closedError();
  return wsConn->WriteText(data);
}

Error TrackerClient::trackerReadLoop(websocket::Conn& c) {
  for (;;) {
    auto message = c.ReadMessage();
    if (!message) return Errorf("read message error: %w", message.error());
    auto ar = decodeAnnounceResponse(*message);
    if (!ar) {
      Logger.Levelf(log::Level::Warning, "error unmarshalling announce response: %v", ar.error());
      continue;
    }
    if (ar->Offer_) {
      auto ih = jsonStringToInfoHash(ar->InfoHash);
      if (!ih) {
        Logger.Levelf(log::Level::Warning, "error decoding info_hash in offer: %v", ih.error());
        continue;
      }
      if (Error err = handleOffer(OfferContext{*ar->Offer_, ar->OfferID, *ih}, ar->PeerID)) {
        Logger.Levelf(log::Level::Error, "handling offer for infohash %x: %v", *ih, err);
      }
    } else if (ar->Answer) {
      handleAnswer(ar->OfferID, *ar->Answer);
    } else {
      Logger.Levelf(log::Level::Warning, "unhandled announce response %q", *message);
    }
  }
}

Error TrackerClient::handleOffer(const OfferContext& offer, const std::string& peerId) {
  // Offers for torrents this engine does not hold, and offers beyond the half-open bounds, cost
  // no peer connection.
  if (!GetAnnounceRequest) return ostrim::NewError("no torrent for the info hash");
  if (auto known = GetAnnounceRequest(tracker::AnnounceEvent{}, offer.InfoHash); !known) return known.error();
  std::uint64_t key = 0;
  {
    std::lock_guard l(mu);
    expireLocked(SteadyClock::now());
    if (closed) return closedError();
    if (answering.size() >= Limits.HalfOpenAnsweringPerTracker ||
        (Limits.Totals && Limits.Totals->halfOpenAnswering.load() >= Limits.Totals->HalfOpenAnswering)) {
      return ostrim::NewError("too many half-open answering peer connections");
    }
    key = nextAnswering++;
    // Held before the connection exists, so that concurrent offers cannot pass the bound.
    answering.emplace(key, answeringConn{nullptr, SteadyClock::now() + Limits.AnsweringTimeout});
    if (Limits.Totals) ++Limits.Totals->halfOpenAnswering;
  }
  cond.notify_all();
  std::weak_ptr<TrackerClient> self = weak_from_this();
  auto ans = WebRtc->NewAnsweringPeerConnection(Logger, ICEServers, offer, [self, key](DataChannelConnPtr dc, DataChannelContext ctx) {
    const auto tc = self.lock();
    if (!tc) {
      if (dc) (void)dc->Close();
      return;
    }
    {
      std::lock_guard l(tc->mu);
      ++tc->stats.ConvertedInboundConns;
      if (const auto it = tc->answering.find(key); it != tc->answering.end()) tc->forgetAnsweringLocked(it);
    }
    if (tc->OnConn) tc->OnConn(std::move(dc), std::move(ctx));
    else if (dc) (void)dc->Close();
  });
  const auto forget = [&] {
    std::lock_guard l(mu);
    if (const auto it = answering.find(key); it != answering.end()) forgetAnsweringLocked(it);
  };
  if (!ans) {
    forget();
    return Errorf("creating answering peer connection: %w", ans.error());
  }
  {
    std::lock_guard l(mu);
    if (const auto it = answering.find(key); it != answering.end()) it->second.peerConnection = ans->peerConnection;
  }
  AnnounceResponse resp;
  resp.InfoHash = encodeJsonByteString(offer.InfoHash);
  resp.Action = "announce";
  resp.PeerID = encodeJsonByteString(PeerId);
  resp.ToPeerID = peerId;
  resp.Answer = ans->answer;
  resp.OfferID = offer.Id;
  auto data = resp.MarshalJSON();
  if (!data) {
    (void)ans->peerConnection->Close();
    forget();
    return Errorf("marshalling response: %w", data.error());
  }
  std::unique_lock l(mu);
  if (Error err = writeMessage(l, *data)) {
    l.unlock();
    (void)ans->peerConnection->Close();
    forget();
    return Errorf("writing response: %w", err);
  }
  return {};
}

void TrackerClient::handleAnswer(const std::string& offerId, const SessionDescription& answer) {
  PeerConnectionPtr pc;
  infohash::T ih;
  {
    std::lock_guard l(mu);
    const auto it = outboundOffers.find(offerId);
    if (it == outboundOffers.end()) {
      Logger.Levelf(log::Level::Warning, "could not find offer for id %+q", offerId);
      return;
    }
    count("outbound offers answered");
    pc = it->second.peerConnection;
    ih = it->second.infoHash;
    // Answered, the connection is half-open until its channel opens: it keeps its place in the
    // bounds, so that a tracker answering every offer at once cannot make connections without
    // end. It moves before the answer is used, so the open handler finds it wherever it opens.
    outboundOfferValue v = std::move(it->second);
    outboundOffers.erase(it);
    v.expires = SteadyClock::now() + Limits.AnsweringTimeout;
    answeredOffers.insert_or_assign(offerId, std::move(v));
  }
  // Not under mu: the stack runs the answer on its own thread, whose open handlers take mu.
  const Error err = pc->SetRemoteDescription(answer);
  std::lock_guard l(mu);
  if (err) {
    Logger.Levelf(log::Level::Error, "%v", Errorf("using outbound offer answer: %w", err));
    // The offer stays pending, as it was, unless it was dropped meanwhile.
    if (auto it = answeredOffers.find(offerId); it != answeredOffers.end() && it->second.peerConnection == pc) {
      outboundOffers.insert_or_assign(offerId, std::move(it->second));
      answeredOffers.erase(it);
    }
    return;
  }
  cond.notify_all();
  if (!closed) spawnAnnounce(tracker::AnnounceEvent{}, ih);
}

void TrackerClient::forgetOfferLocked(std::map<std::string, outboundOfferValue>& m,
                                      std::map<std::string, outboundOfferValue>::iterator it, bool close) {
  if (close) (void)it->second.peerConnection->Close();
  m.erase(it);
  if (Limits.Totals) --Limits.Totals->pendingOffers;
}

void TrackerClient::forgetAnsweringLocked(std::map<std::uint64_t, answeringConn>::iterator it) {
  answering.erase(it);
  if (Limits.Totals) --Limits.Totals->halfOpenAnswering;
}

void TrackerClient::expireLocked(SteadyClock::time_point now) {
  for (auto* m : {&outboundOffers, &answeredOffers}) {
    for (auto it = m->begin(); it != m->end();) {
      const auto next = std::next(it);
      if (it->second.expires <= now) forgetOfferLocked(*m, it, true);
      it = next;
    }
  }
  for (auto it = answering.begin(); it != answering.end();) {
    const auto next = std::next(it);
    if (it->second.expires <= now && it->second.peerConnection) {
      (void)it->second.peerConnection->Close();
      forgetAnsweringLocked(it);
    }
    it = next;
  }
}

void TrackerClient::CloseOffersForInfohash(const infohash::T& infoHash) {
  std::lock_guard l(mu);
  for (auto* m : {&outboundOffers, &answeredOffers}) {
    for (auto it = m->begin(); it != m->end();) {
      const auto next = std::next(it);
      if (it->second.infoHash == infoHash) forgetOfferLocked(*m, it, true);
      it = next;
    }
  }
}

void TrackerClient::closeUnusedOffers() {
  for (auto* m : {&outboundOffers, &answeredOffers}) {
    while (!m->empty()) forgetOfferLocked(*m, m->begin(), true);
  }
  for (auto& [key, a] : answering) {
    if (a.peerConnection) (void)a.peerConnection->Close();
  }
  while (!answering.empty()) forgetAnsweringLocked(answering.begin());
}

Error TrackerClient::Close() {
  {
    std::lock_guard l(mu);
    closed = true;
    // A tracker that is slow to answer the dial must not hold up the close.
    if (cancelDial) cancelDial();
    if (wsConn) (void)wsConn->Close();
    closeUnusedOffers();
  }
  cond.notify_all();
  return {};
}

void TrackerClient::housekeeping() {
  std::unique_lock l(mu);
  auto nextPing = SteadyClock::now() + PingInterval;
  while (!closed) {
    auto wake = nextPing;
    for (const auto* m : {&outboundOffers, &answeredOffers}) {
      for (const auto& [id, o] : *m) wake = std::min(wake, o.expires);
    }
    for (const auto& [key, a] : answering) wake = std::min(wake, a.expires);
    cond.wait_until(l, wake);
    if (closed) break;
    const auto now = SteadyClock::now();
    expireLocked(now);
    if (now >= nextPing) {
      nextPing = now + PingInterval;
      // A failed ping means the connection is ending: its reader sees that too.
      if (wsConn) (void)wsConn->WritePing();
    }
  }
}

}  // namespace torrent::webtorrent
