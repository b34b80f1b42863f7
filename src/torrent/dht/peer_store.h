#pragma once
// The peers other nodes announced to us, by info hash. Both the number of info hashes and the
// peers per info hash are capped: past a cap the entry announced least recently gives way, so a
// flood of announces can neither grow memory nor lock out newcomers for long. Entries expire.

#include <chrono>
#include <map>
#include <vector>

#include "torrent/dht/krpc.h"

namespace torrent::dht {

class PeerStore {
 public:
  using Clock = std::chrono::steady_clock;
  PeerStore(std::size_t maxInfoHashes, std::size_t maxPeersPerInfoHash, Clock::duration expiry);
  void Add(const Id& ih, const NodeAddr& peer, Clock::time_point now);
  // Up to n live peers of ih.
  std::vector<NodeAddr> Get(const Id& ih, std::size_t n, Clock::time_point now) const;
  void Expire(Clock::time_point now);
  std::size_t NumInfoHashes() const { return byHash_.size(); }
  std::size_t NumPeers(const Id& ih) const;

 private:
  struct Peers {
    std::map<std::array<std::uint8_t, 18>, std::pair<NodeAddr, Clock::time_point>> byAddr;
    Clock::time_point newest;
  };
  std::size_t maxInfoHashes_, maxPeers_;
  Clock::duration expiry_;
  std::map<Id, Peers> byHash_;
};

}  // namespace torrent::dht
