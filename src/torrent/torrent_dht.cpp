// A torrent's DHT announcer: while the torrent wants connections, one announce of its info hash
// after another on each DHT server, each given five minutes, the peers found added as
// candidates.

#include "base/format.h"
#include "torrent/client.h"

namespace torrent {
namespace {

constexpr auto announceTimebox = std::chrono::minutes(5);
// A server that cannot announce at all (no node known yet, no network) is asked again after a
// growing pause rather than at once.
constexpr auto firstRetryDelay = std::chrono::seconds(1);
constexpr auto maxRetryDelay = std::chrono::minutes(5);

}  // namespace

void Torrent::dhtAnnouncer(const std::shared_ptr<DhtServer>& s) {
  std::unique_lock lock(cl->_mu);
  std::chrono::nanoseconds retryDelay{0};
  while (!closed.isSet()) {
    if (!wantAnyConns() || (cl->dialers.empty() && cl->listeners.empty())) {
      cl->event.wait(lock);
      continue;
    }
    ++numDHTAnnounces;
    lock.unlock();
    if (Error err = timeboxedAnnounceToDht(s)) {
      logger.Levelf(log::Level::Warning, "error announcing %q to DHT: %s", String(), err);
      retryDelay = retryDelay.count() == 0 ? std::chrono::nanoseconds(firstRetryDelay)
                                           : std::min<std::chrono::nanoseconds>(retryDelay * 2, maxRetryDelay);
      closed.waitFor(retryDelay);
    } else {
      retryDelay = std::chrono::nanoseconds(0);
    }
    lock.lock();
  }
}

Error Torrent::timeboxedAnnounceToDht(const std::shared_ptr<DhtServer>& s) {
  auto h = AnnounceToDht(s);
  if (h.err) return h.err;
  closed.waitFor(announceTimebox);
  h.stop();
  return nullptr;
}

Torrent::DhtAnnounceHandle Torrent::AnnounceToDht(const std::shared_ptr<DhtServer>& s) {
  auto ps = s->Announce(infoHash, cl->LocalPort(), true);
  if (!ps) return {nullptr, nullptr, ps.error()};
  auto done = std::make_shared<ostrim::Event>();
  cl->spawn([self = shared_from_this(), a = *ps, done] {
    self->consumeDhtAnnouncePeers(*a);
    done->set();
  });
  return {done, [a = *ps] { a->Close(); }, nullptr};
}

void Torrent::consumeDhtAnnouncePeers(DhtAnnounce& a) {
  for (auto batch = a.Peers(); !batch.empty(); batch = a.Peers()) {
    std::lock_guard lock(cl->_mu);
    for (const auto& p : batch) {
      if (p.port == 0) continue;
      PeerInfo pi;
      pi.Addr = std::make_shared<ipPortAddr>(p.ip, p.port);
      pi.Source = "Hg";
      addPeer(pi);
    }
  }
}

}  // namespace torrent
