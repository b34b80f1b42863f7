#pragma once
// A byte budget shared by the uploads of one peer connection. Reservations that do not fit wait
// in arrival order; the oldest waiting reservation blocks every later one, while a new
// reservation that fits the free budget is granted at once.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "base/context.h"
#include "base/error.h"

namespace torrent::alloclim {

class Reservation;

class Limiter : public std::enable_shared_from_this<Limiter> {
 public:
  // The budget; set before the first Reserve.
  std::int64_t Max = 0;

  // Never blocks.
  std::shared_ptr<Reservation> Reserve(std::int64_t n);
  // The unreserved budget (0 before the first Reserve).
  std::int64_t Value() const;
  // Reservations waiting for budget.
  std::size_t NumWaiting() const;

 private:
  friend class Reservation;
  void addValue(std::int64_t n);
  // Removes a cancelled reservation from the queue, then runs a wake pass.
  void dropCancelled(const Reservation* r);
  void doWakes();

  std::once_flag initOnce_;
  mutable std::mutex mu_;
  std::int64_t value_ = 0;
  std::deque<std::shared_ptr<Reservation>> waiting_;
};

class Reservation {
 public:
  Reservation(std::shared_ptr<Limiter> l, std::int64_t n) : l_(std::move(l)), n_(n) {}

  // Blocks until granted (nil), cancelled ("reservation cancelled") or ctx ends (ctx's error).
  // A reservation larger than the whole budget fails at once, logged at warning level, and stays
  // queued until dropped.
  ostrim::Error Wait(const ostrim::Context& ctx);
  // Gives a granted reservation's bytes back, once.
  void Release();
  // Abandons a reservation that is not granted; false when it already was.
  bool Cancel();
  // Release when granted, else Cancel.
  void Drop();

  std::int64_t n() const { return n_; }

 private:
  friend class Limiter;
  // Under mu_: false when cancelled; else grants and says whether this call did.
  bool wake();
  bool cancelLocked();
  // Under mu_: true the first time only, so the budget goes back once.
  bool takeRelease();
  bool isGranted() const;
  bool isCancelled() const;

  std::shared_ptr<Limiter> l_;
  std::int64_t n_;
  std::mutex mu_;
  bool released_ = false;
  // The two set-once flags, waited on by Wait.
  mutable std::mutex flagsMu_;
  std::condition_variable flagsCv_;
  bool granted_ = false;
  bool cancelled_ = false;
};

// "reservation cancelled".
const ostrim::Error& ErrCancelled();

}  // namespace torrent::alloclim
