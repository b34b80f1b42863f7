/*
 * Decides packet by packet whether a source address may be served. Allow finds or creates the
 * address's token bucket, and take refills it for the time passed and then spends one token. With
 * the table full, an unknown address draws on the shared overflow bucket.
 */
#include "torrent/dht/rate_limiter.h"

#include <algorithm>
#include <string_view>

namespace torrent::dht {

RateLimiter::RateLimiter(double perSecond, double burst, std::size_t maxAddrs)
    : rate_(perSecond), burst_(burst), max_(maxAddrs), overflow_{burst, Clock::time_point()} {}

std::size_t RateLimiter::KeyHash::operator()(const std::array<std::uint8_t, 16>& k) const noexcept {
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
}

void RateLimiter::refill(Bucket& b, Clock::time_point now) const {
  const double dt = std::chrono::duration<double>(now - b.last).count();
  // At 10 tokens a second and a burst of 20, a bucket holding 5 has 10 after half a second and
  // stops at 20 after three.
  if (dt > 0) b.tokens = std::min(burst_, b.tokens + dt * rate_);
  // Never moves back, or the same stretch of time would be credited twice.
  b.last = std::max(b.last, now);
}

bool RateLimiter::take(Bucket& b, Clock::time_point now) {
  refill(b, now);
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

bool RateLimiter::Allow(const net::IP& ip, Clock::time_point now) {
  const auto key = net::To16(ip).to_bytes();
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    // A full scan at most once a second: spoofed sources must not make every packet cost one.
    if (buckets_.size() >= max_ && now - lastPrune_ >= std::chrono::seconds(1)) {
      lastPrune_ = now;
      for (auto e = buckets_.begin(); e != buckets_.end();) {
        refill(e->second, now);
        // A full bucket equals a newly created one, so forgetting it loses nothing.
        e = e->second.tokens >= burst_ ? buckets_.erase(e) : std::next(e);
      }
    }
    if (buckets_.size() >= max_) return take(overflow_, now);
    it = buckets_.emplace(key, Bucket{burst_, now}).first;
  }
  return take(it->second, now);
}

}  // namespace torrent::dht
