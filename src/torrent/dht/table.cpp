#include "torrent/dht/table.h"

#include <algorithm>

#include "torrent/dht/id.h"

namespace torrent::dht {
namespace {
constexpr int badFailures = 2;
}

Table::Table(const Id& self, int k) : self_(self), k_(k) {}

int Table::bucketOf(const Id& id) const { return std::min(CommonPrefixLen(self_, id), 159); }

void Table::erase(std::size_t bucket, std::size_t i) {
  auto& b = buckets_[bucket];
  byAddr_.erase(b[i].n.Addr.Key());
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(i));
}

bool Table::Add(const NodeInfo& n, bool verified, Clock::time_point now) {
  if (n.ID == self_ || n.Addr.port == 0) return false;
  const auto key = n.Addr.Key();
  const auto bi = static_cast<std::size_t>(bucketOf(n.ID));
  auto& b = buckets_[bi];
  if (const auto at = byAddr_.find(key); at != byAddr_.end()) {
    if (at->second != n.ID) return false;
    for (auto& e : b) {
      if (e.n.ID == n.ID) {
        e.lastHeard = now;
        e.verified = e.verified || verified;
        if (verified) e.failures = 0;
        return true;
      }
    }
    return false;
  }
  // The same id from another address: an old entry that never answered may be a spoof.
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i].n.ID == n.ID) {
      if (!verified || b[i].verified) return false;
      erase(bi, i);
      break;
    }
  }
  if (b.size() >= static_cast<std::size_t>(k_)) {
    // Make room by dropping the worst: a failing node, else (for a verified newcomer) one never
    // verified.
    std::optional<std::size_t> victim;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (b[i].failures >= badFailures) victim = i;
    }
    if (!victim && verified) {
      for (std::size_t i = 0; i < b.size(); ++i) {
        if (!b[i].verified) victim = i;
      }
    }
    if (!victim) return false;
    erase(bi, *victim);
  }
  b.push_back(Entry{n, now, verified, 0});
  byAddr_.emplace(key, n.ID);
  changed_[bi] = now;
  return true;
}

void Table::Failed(const NodeAddr& a) {
  const auto at = byAddr_.find(a.Key());
  if (at == byAddr_.end()) return;
  const auto bi = static_cast<std::size_t>(bucketOf(at->second));
  auto& b = buckets_[bi];
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i].n.ID != at->second) continue;
    // A node heard from only once, that does not answer, was never worth keeping.
    if (++b[i].failures >= badFailures && !b[i].verified) erase(bi, i);
    return;
  }
}

std::vector<NodeInfo> Table::Closest(const Id& target, std::size_t n) const {
  std::vector<std::pair<Id, const NodeInfo*>> all;
  for (const auto& b : buckets_) {
    for (const auto& e : b) {
      if (e.failures < badFailures) all.emplace_back(Distance(e.n.ID, target), &e.n);
    }
  }
  const std::size_t m = std::min(n, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(m), all.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NodeInfo> out;
  out.reserve(m);
  for (std::size_t i = 0; i < m; ++i) out.push_back(*all[i].second);
  return out;
}

std::size_t Table::GoodLen() const {
  std::size_t n = 0;
  for (const auto& b : buckets_) {
    for (const auto& e : b) n += e.verified && e.failures == 0;
  }
  return n;
}

std::optional<NodeInfo> Table::Stalest(Clock::time_point before) const {
  const Entry* best = nullptr;
  for (const auto& b : buckets_) {
    for (const auto& e : b) {
      if (e.lastHeard < before && (!best || e.lastHeard < best->lastHeard)) best = &e;
    }
  }
  if (!best) return std::nullopt;
  return best->n;
}

std::vector<int> Table::IdleBuckets(Clock::time_point before) const {
  std::vector<int> out;
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    if (!buckets_[i].empty() && changed_[i] < before) out.push_back(static_cast<int>(i));
  }
  return out;
}

std::vector<NodeInfo> Table::All() const {
  std::vector<NodeInfo> out;
  for (const auto& b : buckets_) {
    for (const auto& e : b) out.push_back(e.n);
  }
  return out;
}

}  // namespace torrent::dht
