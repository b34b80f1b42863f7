#pragma once
// A token bucket: tokens arrive at a steady rate up to a burst; taking n waits until n are there.

#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>

#include "base/context.h"
#include "base/error.h"

namespace torrent::rate {

// Tokens per second; Inf never limits.
inline constexpr double Inf = std::numeric_limits<double>::infinity();

class Limiter {
 public:
  using Clock = std::chrono::steady_clock;
  Limiter(double limit, std::int64_t burst);

  // Takes n tokens now when they are there.
  bool AllowN(std::int64_t n);
  bool Allow() { return AllowN(1); }
  // Takes n tokens, waiting for them; fails when n exceeds the burst, or when ctx ends (or would
  // end) before they arrive, taking nothing.
  ostrim::Error WaitN(const ostrim::Context& ctx, std::int64_t n);
  ostrim::Error Wait(const ostrim::Context& ctx) { return WaitN(ctx, 1); }

  double Limit() const { return limit_; }
  std::int64_t Burst() const { return burst_; }

 private:
  void advance(Clock::time_point now);

  std::mutex mu_;
  const double limit_;
  const std::int64_t burst_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace torrent::rate
