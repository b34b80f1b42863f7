#pragma once
// The announcer of one tracker URL for one torrent: announces "started", re-announces on the
// tracker's interval (every minute while peers are wanted and the public info is known), feeds
// the peers into the torrent, and announces "stopped" when the torrent closes.

#include <chrono>
#include <memory>
#include <string>

#include "base/context.h"
#include "torrent/internal/url/url.h"
#include "torrent/net/ip.h"
#include "torrent/tracker/tracker.h"

namespace torrent {

class Torrent;

class torrentTrackerAnnouncer {
 public:
  virtual ~torrentTrackerAnnouncer() = default;
  virtual url::URL URL() const = 0;
  // Client lock held.
  virtual std::string statusLine() const = 0;
};

struct trackerAnnounceResult {
  Error Err;
  int NumPeers = 0;
  std::chrono::nanoseconds Interval = std::chrono::minutes(1);
  // Zero: never.
  std::chrono::system_clock::time_point Completed{};
};

class trackerScraper final : public torrentTrackerAnnouncer {
 public:
  trackerScraper(url::URL u, std::string text, std::shared_ptr<Torrent> t) : u(std::move(u)), text(std::move(text)), t(std::move(t)) {}
  url::URL URL() const override { return u; }
  std::string statusLine() const override;
  // The announce loop; returns after the stopped announce once the torrent has closed.
  void Run();

  // Also for tests: which address to announce to and how the URL names it.
  Result<net::IP> getIp() const;
  std::string trackerUrl(const net::IP& ip) const;

 private:
  trackerAnnounceResult announce(const ostrim::Context& ctx, tracker::AnnounceEvent event);
  void announceStopped();

  const url::URL u;
  // The URL as given (its scheme rewritten for "udp").
  const std::string text;
  // Let go when Run ends, so that the torrent's announcer map does not keep the torrent alive.
  std::shared_ptr<Torrent> t;
  trackerAnnounceResult lastAnnounce;  // under the client lock
};

// Hands the tracker's peers to the torrent (takes the client lock).
void addTrackerPeers(Torrent& t, const std::vector<tracker::Peer>& peers);

}  // namespace torrent
