#pragma once
// The settings of WebSocket tracker clients, kept apart so that the engine's configuration can
// hold them without the clients themselves.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "torrent/webtorrent/tls_conn.h"

namespace torrent::webtorrent {

// Bounds on what a tracker (or the peers behind it) can make a client hold. The totals are shared
// by every tracker client given the same Budget.
struct TrackerClientLimits {
  std::size_t PendingOffersPerTracker = 500;
  std::size_t HalfOpenAnsweringPerTracker = 25;
  // An own offer is answered within moments of its announce or never: the tracker relays it
  // only to the peers present then, and they answer as soon as they have gathered.
  std::chrono::nanoseconds OfferTimeout = std::chrono::seconds(30);
  // What a half-open connection (answering another peer's offer, or an own offer that was
  // answered) is given to open its channel: the WebRTC stack's own limit for answering ones.
  std::chrono::nanoseconds AnsweringTimeout = std::chrono::seconds(30);

  struct Budget {
    std::size_t PendingOffers = 2000;
    std::size_t HalfOpenAnswering = 100;
    std::atomic<std::size_t> pendingOffers{0};
    std::atomic<std::size_t> halfOpenAnswering{0};
  };
  std::shared_ptr<Budget> Totals = std::make_shared<Budget>();
};

struct TrackerClientSettings {
  // Between the end of one tracker connection and the next dial.
  std::chrono::nanoseconds ReconnectDelay = std::chrono::seconds(60);
  std::chrono::nanoseconds PingInterval = std::chrono::seconds(60);
  // The largest tracker message taken in.
  std::size_t MaxMessageSize = 1 << 20;
  TlsConfig Tls;
  TrackerClientLimits Limits;
};

}  // namespace torrent::webtorrent
