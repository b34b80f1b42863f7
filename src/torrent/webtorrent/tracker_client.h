#pragma once
// One WebSocket tracker connection shared by every torrent of an engine client that names the
// tracker: announces with WebRTC offers, answers other peers' offers, and completes its own
// offers with the answers relayed back.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/task_group.h"
#include "torrent/log/logger.h"
#include "torrent/tracker/tracker.h"
#include "torrent/types/infohash/infohash.h"
#include "torrent/vars/vars.h"
#include "torrent/webtorrent/settings.h"
#include "torrent/webtorrent/websocket.h"
#include "torrent/webtorrent/webrtc/webrtc.h"

namespace torrent::webtorrent {

struct TrackerClientStats {
  std::int64_t Dials = 0;
  std::int64_t ConvertedInboundConns = 0;
  std::int64_t ConvertedOutboundConns = 0;
};

// "webtorrent": the engine-wide WebTorrent counters.
vars::Map& webtorrentVars();

class TrackerClient : public std::enable_shared_from_this<TrackerClient> {
 public:
  using GetAnnounceRequestFunc =
      std::function<ostrim::Result<tracker::AnnounceRequest>(tracker::AnnounceEvent, const infohash::T&)>;

  std::string Url;
  GetAnnounceRequestFunc GetAnnounceRequest;
  std::array<std::uint8_t, 20> PeerId{};
  OnDataChannelOpen OnConn;
  log::Logger Logger;
  websocket::Dialer Dialer;
  std::function<websocket::Headers()> WebsocketTrackerHttpHeader;
  std::vector<std::string> ICEServers;
  PeerConnectionFactoryPtr WebRtc;
  // Between the end of one connection and the next dial.
  std::chrono::nanoseconds ReconnectDelay = std::chrono::seconds(60);
  std::chrono::nanoseconds PingInterval = std::chrono::seconds(60);
  TrackerClientLimits Limits;

  TrackerClient() = default;
  TrackerClient(const TrackerClient&) = delete;
  TrackerClient& operator=(const TrackerClient&) = delete;
  // Closes and waits for the client's tasks (so never the last owner inside one of them).
  ~TrackerClient();

  static std::string_view goTypeName() { return "*webtorrent.TrackerClient"; }

  // Starts the connection task; onDone gets its result once it has ended after Close.
  void Start(std::function<void(ostrim::Error)> onDone);
  ostrim::Error Announce(tracker::AnnounceEvent event, const infohash::T& infoHash);
  void CloseOffersForInfohash(const infohash::T& infoHash);
  ostrim::Error Close();
  // Waits for every task of the client. Not from one of its own tasks or callbacks.
  void Join();
  TrackerClientStats Stats() const;

 private:
  struct outboundOfferValue {
    SessionDescription originalOffer;
    PeerConnectionPtr peerConnection;
    infohash::T infoHash;
    std::chrono::steady_clock::time_point expires;
  };
  struct answeringConn {
    PeerConnectionPtr peerConnection;
    std::chrono::steady_clock::time_point expires;
  };
  struct pendingOffer {
    std::string offerId;
    OfferResult offer;
  };

  void run();
  // Re-announces the offers pending when the previous connection ended.
  void announceOffers(std::map<std::string, outboundOfferValue> taken);
  ostrim::Error doWebsocket();
  ostrim::Error makeAndAnnounceOffer(tracker::AnnounceEvent event, const infohash::T& infoHash);
  ostrim::Error announce(tracker::AnnounceEvent event, const infohash::T& infoHash, std::vector<pendingOffer> offers);
  ostrim::Error writeMessage(std::unique_lock<std::mutex>& held, const std::string& data);
  ostrim::Error trackerReadLoop(websocket::Conn& c);
  ostrim::Error handleOffer(const OfferContext& offer, const std::string& peerId);
  void handleAnswer(const std::string& offerId, const SessionDescription& answer);
  void closeUnusedOffers();
  void housekeeping();
  void expireLocked(std::chrono::steady_clock::time_point now);
  void forgetOfferLocked(std::map<std::string, outboundOfferValue>& m, std::map<std::string, outboundOfferValue>::iterator it,
                         bool close);
  void forgetAnsweringLocked(std::map<std::uint64_t, answeringConn>::iterator it);
  void spawnAnnounce(tracker::AnnounceEvent event, const infohash::T& infoHash);

  mutable std::mutex mu;
  std::condition_variable cond;
  std::map<std::string, outboundOfferValue> outboundOffers;
  // Own offers answered whose channel has not opened yet.
  std::map<std::string, outboundOfferValue> answeredOffers;
  // Offers being made, counted against the bounds before they are in outboundOffers.
  std::size_t reservedOffers = 0;
  // Answering connections whose channel has not opened, by a number of their own (offer IDs
  // come from other peers and may repeat).
  std::map<std::uint64_t, answeringConn> answering;
  std::uint64_t nextAnswering = 0;
  std::shared_ptr<websocket::Conn> wsConn;
  bool closed = false;
  std::function<void()> cancelDial;  // of the dial in progress
  TrackerClientStats stats;
  ostrim::TaskGroup tasks;
};

}  // namespace torrent::webtorrent
