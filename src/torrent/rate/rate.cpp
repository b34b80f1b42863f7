/*
 * Refills the bucket on demand: no timer runs, and each call first credits the tokens earned since
 * last_. AllowN refuses when tokens are short, while WaitN books them at once and sleeps off the
 * debt, so later callers queue behind it. mu_ guards tokens_ and last_ and is not held during the
 * sleep.
 */
#include "torrent/rate/rate.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"

namespace torrent::rate {

Limiter::Limiter(double limit, std::int64_t burst)
    : limit_(limit), burst_(burst), tokens_(static_cast<double>(burst)), last_(Clock::now()) {}

// The caller holds mu_. At 100 tokens a second and a burst of 50, half a second lifts 20 tokens to
// 50, not 70.
void Limiter::advance(Clock::time_point now) {
  if (now <= last_) return;
  const double elapsed = std::chrono::duration<double>(now - last_).count();
  tokens_ = std::min(static_cast<double>(burst_), tokens_ + elapsed * limit_);
  last_ = now;
}

bool Limiter::AllowN(std::int64_t n) {
  if (limit_ == Inf) return true;
  std::lock_guard lock(mu_);
  advance(Clock::now());
  if (tokens_ < static_cast<double>(n)) return false;
  tokens_ -= static_cast<double>(n);
  return true;
}

ostrim::Error Limiter::WaitN(const ostrim::Context& ctx, std::int64_t n) {
  if (limit_ == Inf) return nullptr;
  if (n > burst_) {
    return ostrim::Errorf("rate: Wait(n=%d) exceeds limiter's burst %d", n, burst_);
  }
  if (ctx.done()) return ctx.err();
  Clock::duration wait{};
  {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    advance(now);
    // Take the tokens now, going into debt; the wait pays the debt off.
    tokens_ -= static_cast<double>(n);
    if (tokens_ < 0) {
      // Without a positive rate the debt would never be paid, so the booking is undone.
      if (limit_ <= 0) {
        tokens_ += static_cast<double>(n);
        return ostrim::Errorf("rate: Wait(n=%d) would exceed context deadline", n);
      }
      // With 10 tokens, n = 30 and a rate of 10, the debt is 20 and the wait 2 seconds.
      wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(-tokens_ / limit_));
    }
    if (const auto dl = ctx.deadline(); dl && now + wait > *dl) {
      tokens_ += static_cast<double>(n);
      return ostrim::Errorf("rate: Wait(n=%d) would exceed context deadline", n);
    }
  }
  if (wait <= Clock::duration::zero()) return nullptr;
  // The context ended first: the booked tokens go back, capped at the burst.
  if (ctx.waitFor(wait)) {
    std::lock_guard lock(mu_);
    advance(Clock::now());
    tokens_ = std::min(static_cast<double>(burst_), tokens_ + static_cast<double>(n));
    return ctx.err();
  }
  return nullptr;
}

}  // namespace torrent::rate
