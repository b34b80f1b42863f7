/*
 * Keeps announced peers in a map of maps, info hash to peer address to last announce time. Add
 * makes room by evicting, Get filters by age, and Expire removes what is stale. The caller
 * supplies the time and does any locking, as the store has neither clock nor mutex.
 */
#include "torrent/dht/peer_store.h"

#include <algorithm>

namespace torrent::dht {

// Both caps must be at least 1, because Add makes room by erasing an existing entry.
PeerStore::PeerStore(std::size_t maxInfoHashes, std::size_t maxPeersPerInfoHash, Clock::duration expiry)
    : maxInfoHashes_(maxInfoHashes), maxPeers_(maxPeersPerInfoHash), expiry_(expiry) {}

void PeerStore::Add(const Id& ih, const NodeAddr& peer, Clock::time_point now) {
  auto it = byHash_.find(ih);
  if (it == byHash_.end()) {
    // Stale entries go first; a live info hash is evicted only if that frees no place.
    if (byHash_.size() >= maxInfoHashes_) Expire(now);
    if (byHash_.size() >= maxInfoHashes_) {
      const auto oldest = std::min_element(byHash_.begin(), byHash_.end(), [](const auto& a, const auto& b) {
        return a.second.newest < b.second.newest;
      });
      byHash_.erase(oldest);
    }
    it = byHash_.emplace(ih, Peers{}).first;
  }
  auto& ps = it->second;
  const auto key = peer.Key();
  // A peer already listed needs no room, so announcing again only renews its time.
  if (!ps.byAddr.contains(key) && ps.byAddr.size() >= maxPeers_) {
    const auto oldest = std::min_element(ps.byAddr.begin(), ps.byAddr.end(), [](const auto& a, const auto& b) {
      return a.second.second < b.second.second;
    });
    ps.byAddr.erase(oldest);
  }
  ps.byAddr[key] = {peer, now};
  ps.newest = now;
}

std::vector<NodeAddr> PeerStore::Get(const Id& ih, std::size_t n, Clock::time_point now) const {
  std::vector<NodeAddr> out;
  const auto it = byHash_.find(ih);
  if (it == byHash_.end()) return out;
  for (const auto& [key, e] : it->second.byAddr) {
    if (out.size() >= n) break;
    // Get is const and cannot prune, so it skips entries that Expire has yet to remove.
    if (now - e.second < expiry_) out.push_back(e.first);
  }
  return out;
}

void PeerStore::Expire(Clock::time_point now) {
  for (auto it = byHash_.begin(); it != byHash_.end();) {
    std::erase_if(it->second.byAddr, [&](const auto& e) { return now - e.second.second >= expiry_; });
    it = it->second.byAddr.empty() ? byHash_.erase(it) : std::next(it);
  }
}

// Includes expired peers not yet removed.
std::size_t PeerStore::NumPeers(const Id& ih) const {
  const auto it = byHash_.find(ih);
  return it == byHash_.end() ? 0 : it->second.byAddr.size();
}

}  // namespace torrent::dht
