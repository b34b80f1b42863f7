/*
 * Shares one running tracker client per URL through a reference count guarded by mu. Get creates
 * and starts the client on first use and returns it with a release function; the last release
 * closes it, removes it from the map and passes it to Retire.
 */
#include "torrent/websocket_trackers.h"

#include "base/format.h"

namespace torrent {

std::pair<std::shared_ptr<webtorrent::TrackerClient>, std::function<void()>> websocketTrackers::Get(
    const std::string& url, const infohash::T& infoHash) {
  std::lock_guard l(mu);
  auto it = clients.find(url);
  if (it == clients.end()) {
    auto tc = std::make_shared<webtorrent::TrackerClient>();
    tc->Url = url;
    tc->Dialer.DialContext = DialContext;
    tc->Dialer.HandshakeTimeout = std::chrono::seconds(45);
    tc->Dialer.MaxMessageSize = Settings.MaxMessageSize;
    tc->Dialer.Tls = Settings.Tls;
    tc->GetAnnounceRequest = GetAnnounceRequest;
    tc->PeerId = PeerId;
    tc->OnConn = OnConn;
    tc->WebsocketTrackerHttpHeader = WebsocketTrackerHttpHeader;
    tc->ICEServers = ICEServers;
    tc->WebRtc = WebRtc;
    tc->ReconnectDelay = Settings.ReconnectDelay;
    tc->PingInterval = Settings.PingInterval;
    tc->Limits = Settings.Limits;
    tc->Logger = Logger.WithContextText(ostrim::Sprintf("tracker client for %q", url));
    tc->Start(nullptr);
    // Stored with a count of 0; the increment below, common to new and existing clients, makes it
    // 1.
    it = clients.emplace(url, refCountedWebtorrentTrackerClient{std::move(tc), 0}).first;
  }
  ++it->second.refCount;
  auto tc = it->second.client;
  // Must run once per Get, while the websocketTrackers object still exists. With two users the
  // count goes 2, 1, 0, and only the second release closes the client.
  return {tc, [this, url, infoHash, tc] {
            std::lock_guard l(mu);
            tc->CloseOffersForInfohash(infoHash);
            const auto it = clients.find(url);
            // The URL may by now map to a newer client, whose count must not be touched.
            if (it == clients.end() || it->second.client != tc) return;
            if (--it->second.refCount > 0) return;
            (void)tc->Close();
            clients.erase(it);
            // Runs with mu held, so Retire must not call Get or a release.
            if (Retire) Retire(tc);
          }};
}

std::string websocketTrackerStatus::statusLine() const {
  const auto s = tc->Stats();
  return ostrim::Sprintf("{Dials:%d ConvertedInboundConns:%d ConvertedOutboundConns:%d}", s.Dials, s.ConvertedInboundConns,
                         s.ConvertedOutboundConns);
}

}  // namespace torrent
