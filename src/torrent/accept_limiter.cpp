/*
 * Counts failed handshakes per key, lets the counts leak away with time and bars a key that fails
 * too often.
 */
#include "torrent/accept_limiter.h"

#include <algorithm>

namespace torrent {

int AcceptLimiter::leaked(const Entry& e, Clock::time_point now) {
  const auto steps = now > e.leakedAt ? (now - e.leakedAt) / leakEvery : 0;
  return steps >= e.failures ? 0 : e.failures - static_cast<int>(steps);
}

void AcceptLimiter::prune(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& kv) { return now >= kv.second.barredUntil && leaked(kv.second, now) == 0; });
}

void AcceptLimiter::onBad(const std::string& key, Clock::time_point now) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= maxEntries) prune(now);
    if (entries_.size() >= maxEntries) return;
    it = entries_.emplace(key, Entry{}).first;
  }
  Entry& e = it->second;
  // Failures at 0, 5 and 20 s: at 20 s one step has passed, so left is 1, leakedAt moves to 15 s
  // and the count becomes 2.
  const int left = leaked(e, now);
  // Whole leak steps only, so failures in quick succession count in full.
  e.leakedAt = left == 0 ? now : e.leakedAt + (e.failures - left) * leakEvery;
  e.failures = left + 1;
  if (e.failures >= barAfter) {
    e.barredUntil = now + barFor;
    // The count starts afresh, so after the bar a full barAfter is needed again.
    e.failures = 0;
  }
}

bool AcceptLimiter::barred(const std::string& key, Clock::time_point now) const {
  const auto it = entries_.find(key);
  return it != entries_.end() && now < it->second.barredUntil;
}

}  // namespace torrent
