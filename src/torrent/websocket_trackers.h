#pragma once
// The WebSocket tracker clients of an engine client, one per tracker URL, shared by the torrents
// that name it; and the announcer through which a torrent sees its tracker.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "torrent/internal/url/url.h"
#include "torrent/peer_addr.h"
#include "torrent/tracker_scraper.h"
#include "torrent/webtorrent/tracker_client.h"

namespace torrent {

struct refCountedWebtorrentTrackerClient {
  std::shared_ptr<webtorrent::TrackerClient> client;
  int refCount = 0;
};

class websocketTrackers {
 public:
  std::array<std::uint8_t, 20> PeerId{};
  log::Logger Logger;
  webtorrent::TrackerClient::GetAnnounceRequestFunc GetAnnounceRequest;
  webtorrent::OnDataChannelOpen OnConn;
  webtorrent::websocket::DialFunc DialContext;
  std::function<webtorrent::websocket::Headers()> WebsocketTrackerHttpHeader;
  std::vector<std::string> ICEServers;
  webtorrent::PeerConnectionFactoryPtr WebRtc;
  webtorrent::TrackerClientSettings Settings;
  // Takes each client closed by its last release, to wait for its tasks away from the caller's
  // locks.
  std::function<void(std::shared_ptr<webtorrent::TrackerClient>)> Retire;

  // The shared client for the URL, and the release for this use of it.
  std::pair<std::shared_ptr<webtorrent::TrackerClient>, std::function<void()>> Get(const std::string& url,
                                                                                   const infohash::T& infoHash);

 private:
  std::mutex mu;
  std::map<std::string, refCountedWebtorrentTrackerClient> clients;
};

class websocketTrackerStatus final : public torrentTrackerAnnouncer {
 public:
  websocketTrackerStatus(url::URL u, std::shared_ptr<webtorrent::TrackerClient> tc) : url(std::move(u)), tc(std::move(tc)) {}
  url::URL URL() const override { return url; }
  std::string statusLine() const override;

 private:
  const url::URL url;
  const std::shared_ptr<webtorrent::TrackerClient> tc;
};

}  // namespace torrent
