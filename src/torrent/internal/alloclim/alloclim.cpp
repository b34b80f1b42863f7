#include "torrent/internal/alloclim/alloclim.h"

#include <algorithm>

#include "base/fatal.h"
#include "base/format.h"
#include "torrent/log/error_level.h"

namespace torrent::alloclim {

const ostrim::Error& ErrCancelled() {
  static const ostrim::Error e = ostrim::NewError("reservation cancelled");
  return e;
}

std::shared_ptr<Reservation> Limiter::Reserve(std::int64_t n) {
  auto r = std::make_shared<Reservation>(shared_from_this(), n);
  std::call_once(initOnce_, [&] {
    std::lock_guard lock(mu_);
    value_ = Max;
  });
  std::lock_guard lock(mu_);
  if (value_ >= n) {
    value_ -= n;
    // Nobody else holds r yet: its own lock is not needed.
    r->wake();
  } else {
    waiting_.push_back(r);
  }
  return r;
}

std::int64_t Limiter::Value() const {
  std::lock_guard lock(mu_);
  return value_;
}

std::size_t Limiter::NumWaiting() const {
  std::lock_guard lock(mu_);
  return waiting_.size();
}

void Limiter::addValue(std::int64_t n) {
  std::lock_guard lock(mu_);
  value_ += n;
  doWakes();
}

void Limiter::dropCancelled(const Reservation* r) {
  std::lock_guard lock(mu_);
  // Taken out wherever it waits, not only at the head: behind a head that does not fit, cancelled
  // reservations would otherwise pile up for as long as the head waits. The newest are the
  // likeliest to be cancelled, so the search starts at the back.
  const auto it = std::find_if(waiting_.rbegin(), waiting_.rend(), [&](const auto& w) { return w.get() == r; });
  if (it != waiting_.rend()) waiting_.erase(std::next(it).base());
  doWakes();
}

void Limiter::doWakes() {
  while (!waiting_.empty()) {
    Reservation& head = *waiting_.front();
    {
      std::lock_guard rlock(head.mu_);
      if (!head.isCancelled()) {
        if (value_ < head.n_) return;
        if (head.wake()) value_ -= head.n_;
      }
    }
    waiting_.pop_front();
  }
}

bool Reservation::isGranted() const {
  std::lock_guard lock(flagsMu_);
  return granted_;
}

bool Reservation::isCancelled() const {
  std::lock_guard lock(flagsMu_);
  return cancelled_;
}

bool Reservation::wake() {
  std::lock_guard lock(flagsMu_);
  if (cancelled_) return false;
  const bool newly = !granted_;
  granted_ = true;
  flagsCv_.notify_all();
  return newly;
}

ostrim::Error Reservation::Wait(const ostrim::Context& ctx) {
  if (n_ > l_->Max) {
    return log::WithLevel(log::Level::Warning,
                          ostrim::Errorf("reservation for %v exceeds limiter max %v", n_, l_->Max));
  }
  {
    // Registered before taking flagsMu_: the callback runs at once when ctx has already ended.
    const auto reg = ctx.onDone([this] {
      std::lock_guard l(flagsMu_);
      flagsCv_.notify_all();
    });
    std::unique_lock lock(flagsMu_);
    flagsCv_.wait(lock, [&] { return granted_ || cancelled_ || ctx.done(); });
  }
  std::lock_guard lock(mu_);
  if (isGranted()) return nullptr;
  if (isCancelled()) return ErrCancelled();
  return ctx.err();
}

bool Reservation::takeRelease() {
  return !std::exchange(released_, true);
}

void Reservation::Release() {
  {
    std::lock_guard lock(mu_);
    if (isCancelled()) return;
    if (!isGranted()) ostrim::fatal("not resolved");
    if (!takeRelease()) return;
  }
  // Given back after this reservation's lock is released: a wake pass takes the limiter's lock
  // before a reservation's, never the other way round.
  l_->addValue(n_);
}

bool Reservation::cancelLocked() {
  std::lock_guard lock(flagsMu_);
  if (granted_ || cancelled_) return false;
  cancelled_ = true;
  flagsCv_.notify_all();
  return true;
}

bool Reservation::Cancel() {
  bool newly;
  {
    std::lock_guard lock(mu_);
    if (isGranted()) return false;
    newly = cancelLocked();
  }
  // The head of the queue moves on; run with no lock of this reservation held.
  if (newly) l_->dropCancelled(this);
  return true;
}

void Reservation::Drop() {
  bool giveBack = false;
  bool newlyCancelled = false;
  {
    std::lock_guard lock(mu_);
    if (isGranted()) {
      giveBack = takeRelease();
    } else {
      newlyCancelled = cancelLocked();
    }
  }
  if (giveBack) l_->addValue(n_);
  if (newlyCancelled) l_->dropCancelled(this);
}

}  // namespace torrent::alloclim
