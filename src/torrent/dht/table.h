#pragma once
// The routing table: one bucket of at most K nodes per length of the id prefix shared with our
// own id, so it never holds more than 160 x K nodes whatever the network says. A node that has
// answered us is good; one only heard from (it queried us) is kept while there is room and is
// the first to go; one that failed to answer twice in a row gives way to any newcomer.

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "torrent/dht/krpc.h"

namespace torrent::dht {

using Clock = std::chrono::steady_clock;

class Table {
 public:
  Table(const Id& self, int k);

  // A node answered a query of ours (verified) or sent us one. Gives whether it is now held.
  bool Add(const NodeInfo& n, bool verified, Clock::time_point now);
  // A query to the node at a timed out.
  void Failed(const NodeAddr& a);
  // Up to n held nodes closest to target, closest first, skipping nodes that keep failing.
  std::vector<NodeInfo> Closest(const Id& target, std::size_t n) const;
  std::size_t Len() const { return byAddr_.size(); }
  std::size_t GoodLen() const;
  std::size_t BucketLen(int bucket) const { return buckets_[static_cast<std::size_t>(bucket)].size(); }
  // A node not heard from since before, the one heard from least recently, to ping.
  std::optional<NodeInfo> Stalest(Clock::time_point before) const;
  // Buckets holding nodes and unchanged since before.
  std::vector<int> IdleBuckets(Clock::time_point before) const;
  std::vector<NodeInfo> All() const;
  // Marks the bucket as just refreshed.
  void Touch(int bucket, Clock::time_point now) { changed_[static_cast<std::size_t>(bucket)] = now; }
  const Id& Self() const { return self_; }
  int K() const { return k_; }

 private:
  struct Entry {
    NodeInfo n;
    Clock::time_point lastHeard;
    bool verified = false;
    int failures = 0;
  };
  int bucketOf(const Id& id) const;
  void erase(std::size_t bucket, std::size_t i);

  Id self_;
  int k_;
  std::array<std::vector<Entry>, 160> buckets_;
  std::array<Clock::time_point, 160> changed_{};
  // One entry per address: a second id at the same address is ignored.
  std::map<std::array<std::uint8_t, 18>, Id> byAddr_;
};

}  // namespace torrent::dht
