// WebTorrent in the engine: the WebSocket tracker clients' view of the torrents, and the hand-over
// of each opened WebRTC data channel to a peer connection of its torrent.
#include <shared_mutex>

#include "torrent/client.h"
#include "torrent/peer_conn.h"
#include "torrent/torrent.h"
#include "torrent/vars.h"

namespace torrent {

// Stands between the client and callbacks that may outlive it. The callbacks share ownership of
// the gate, so a late one still finds a valid mutex and a null cl. They keep the shared side for
// the whole call, so the client cannot be detached in the middle of one.
struct webtorrentGate {
  std::shared_mutex mu;
  Client* cl = nullptr;  // none once the client has closed
};

// When WebTorrent is disabled or there is no WebRTC stack, both the gate and websocketTrackers
// stay unset.
void Client::initWebsocketTrackers() {
  if (config->DisableWebtorrent || !config->WebRtc) return;
  webtorrentGate = std::make_shared<torrent::webtorrentGate>();
  webtorrentGate->cl = this;
  auto w = std::make_unique<torrent::websocketTrackers>();
  std::copy(peerID.begin(), peerID.end(), w->PeerId.begin());
  w->Logger = logger;
  // Holds the gate while webtorrentAnnounceRequest takes the client lock, so the order is gate
  // first, client lock second.
  w->GetAnnounceRequest = [gate = webtorrentGate](tracker::AnnounceEvent event,
                                                  const infohash::T& ih) -> Result<tracker::AnnounceRequest> {
    std::shared_lock l(gate->mu);
    if (!gate->cl) return std::unexpected(ostrim::NewError("client closed"));
    return gate->cl->webtorrentAnnounceRequest(event, ih);
  };
  // The WebRTC stack may open a channel after the client has gone: it is closed then.
  w->OnConn = [gate = webtorrentGate](webtorrent::DataChannelConnPtr dc, webtorrent::DataChannelContext ctx) {
    std::shared_lock l(gate->mu);
    if (gate->cl) gate->cl->webtorrentConn(std::move(dc), std::move(ctx));
    else if (dc) (void)dc->Close();
  };
  if (config->TrackerDialContext) {
    w->DialContext = [dial = config->TrackerDialContext](const ostrim::Context& ctx, std::string_view network,
                                                         std::string_view addr) { return dial(ctx, network, addr); };
  }
  w->WebsocketTrackerHttpHeader = config->WebsocketTrackerHttpHeader;
  w->ICEServers = config->ICEServers;
  w->WebRtc = config->WebRtc;
  w->Settings = config->WebsocketTrackers;
  // Joined on a task of the client: a release runs under the client lock, which the tracker
  // client's tasks take.
  w->Retire = [this](std::shared_ptr<webtorrent::TrackerClient> tc) { spawn([tc] { tc->Join(); }); };
  websocketTrackers = std::move(w);
}

// Waits for callbacks in progress, then makes later ones see no client. It must not be called with
// the client lock held: a callback inside the gate may be waiting for that lock, and neither side
// would move on.
void Client::closeWebtorrentGate() {
  if (!webtorrentGate) return;
  std::lock_guard l(webtorrentGate->mu);
  webtorrentGate->cl = nullptr;
}

// A torrent that is closed but still in the table is treated as unknown, so nothing more is
// announced for it.
Result<tracker::AnnounceRequest> Client::webtorrentAnnounceRequest(tracker::AnnounceEvent event, const infohash::T& ih) {
  SharedClientLock lock(_mu);
  const auto it = torrents.find(ih);
  if (it == torrents.end() || it->second->closed.isSet()) {
    return std::unexpected(ostrim::Errorf("no torrent for infohash %x", ih));
  }
  return it->second->announceRequest(event);
}

void Client::webtorrentConn(webtorrent::DataChannelConnPtr dc, webtorrent::DataChannelContext ctx) {
  // Called on the WebRTC stack's thread, which must not wait for handshakes.
  if (closed.isSet()) {
    (void)dc->Close();
    return;
  }
  // The task owns the channel and closes it after runWebtorrentConn returns, so the early returns
  // there need no close of their own.
  spawn([this, dc = std::move(dc), ctx = std::move(ctx)] {
    runWebtorrentConn(dc, ctx);
    (void)dc->Close();
  });
}

// Runs for as long as the connection lasts, on a task of the client. The lock is held for the
// lookup and not during the handshake.
void Client::runWebtorrentConn(const webtorrent::DataChannelConnPtr& dc, const webtorrent::DataChannelContext& ctx) {
  std::shared_ptr<Torrent> t;
  {
    SharedClientLock lock(_mu);
    // Checked again, because the client may have closed between the spawn and this point. The
    // shared pointer taken below keeps the torrent alive once the lock is released.
    if (closed.isSet()) return;
    if (const auto it = torrents.find(ctx.InfoHash); it != torrents.end() && !it->second->closed.isSet()) t = it->second;
  }
  if (!t) {
    logger.Levelf(log::Level::Debug, "webrtc data channel for unknown torrent %x", ctx.InfoHash);
    return;
  }
  net::AddrPtr remote = dc->RemoteAddr();
  // When ICE has selected a candidate pair, its remote end replaces the address reported by the
  // channel, and the local address is then chosen to suit it. With no readable IP, publicAddr gets
  // an empty one.
  if (ctx.peerConnection) {
    if (const auto pair = ctx.peerConnection->GetSelectedIceCandidatePair(); pair && pair->remote) remote = pair->remote;
  }
  const auto ipPort = remote ? tryIpPortFromNetAddr(*remote) : std::nullopt;
  const IpPort local = publicAddr(ipPort && ipPort->ip ? *ipPort->ip : IP());
  newConnectionOpts opts{ctx.LocalOffered, remote, local, "webrtc", regularNetConnPeerConnConnString(*dc)};
  // Whoever made the WebRTC offer initiates the BitTorrent handshake. If the offer came from the
  // other side, the channel is handled like an incoming connection, and the torrent found above
  // serves only as a check that the infohash is known.
  if (!ctx.LocalOffered) {
    auto c = newConnection(*this, dc, std::move(opts));
    runReceivedConn(c);
    // Taken only after runReceivedConn has returned, for the close alone; the lines for our own
    // offers below hold it through the run as well.
    std::lock_guard lock(_mu);
    c->close();
    return;
  }
  auto [c, err] = initiateProtocolHandshakes(dc, *t, false, std::move(opts));
  if (err) {
    logger.Levelf(log::Level::Debug, "error in webrtc handshake with offer %+q: %v", ctx.OfferId, err);
    return;
  }
  // Lifts any write deadline left from the handshake, which would otherwise fail later writes on a
  // healthy connection.
  c->conn->SetWriteDeadline(net::NoDeadline);
  std::lock_guard lock(_mu);
  t->logRunHandshookConn(c, false, log::Level::Debug);
  c->close();
}

// Needs websocketTrackers to be set, so initWebsocketTrackers must have got past its early return.
// The release obtained with the tracker client goes into the torrent's onClose, which gives the
// client back when the torrent closes.
std::shared_ptr<torrentTrackerAnnouncer> Torrent::startWebsocketAnnouncer(const url::URL& u, const std::string& text) {
  auto [tc, release] = cl->websocketTrackers->Get(text, infoHash);
  onClose.push_back(std::move(release));
  // The first announce has its own task, so the caller does not wait for the tracker. A failure is
  // logged and does not reach the caller, who gets the announcer either way.
  cl->spawn([tc, ih = infoHash, text, logger = logger] {
    if (Error err = tc->Announce(tracker::AnnounceEvent{tracker::AnnounceEvent::Started}, ih)) {
      logger.Levelf(log::Level::Warning, "error in initial announce to %q: %v", text, err);
    }
  });
  return std::make_shared<websocketTrackerStatus>(u, std::move(tc));
}

}  // namespace torrent
