#pragma once
// Per-address token buckets for incoming packets. The table of addresses is capped: when it is
// full, buckets that have refilled (idle addresses) are forgotten, and if none has, every new
// address shares one overflow bucket, so spoofed sources cannot grow memory or starve the
// addresses already known.

#include <array>
#include <chrono>
#include <unordered_map>

#include "torrent/net/ip.h"

namespace torrent::dht {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimiter(double perSecond, double burst, std::size_t maxAddrs);
  bool Allow(const net::IP& ip, Clock::time_point now);
  std::size_t Len() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point last;
  };
  struct KeyHash {
    std::size_t operator()(const std::array<std::uint8_t, 16>& k) const noexcept;
  };
  bool take(Bucket& b, Clock::time_point now);
  void refill(Bucket& b, Clock::time_point now) const;

  double rate_, burst_;
  std::size_t max_;
  std::unordered_map<std::array<std::uint8_t, 16>, Bucket, KeyHash> buckets_;
  Bucket overflow_;
  Clock::time_point lastPrune_;
};

}  // namespace torrent::dht
