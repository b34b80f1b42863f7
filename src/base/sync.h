#pragma once
// Small signal primitives shared by threads.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ostrim {

// Set once, waited on by many.
class Event {
 public:
  void set() {
    {
      std::lock_guard lock(mu_);
      set_ = true;
    }
    cv_.notify_all();
  }
  bool isSet() const {
    std::lock_guard lock(mu_);
    return set_;
  }
  void wait() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return set_; });
  }
  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> d) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [&] { return set_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

// Waits for a number of tasks to finish.
class WaitGroup {
 public:
  void add(int n) {
    std::lock_guard lock(mu_);
    count_ += n;
  }
  void done() {
    std::lock_guard lock(mu_);
    if (--count_ == 0) cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return count_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

// A broadcast condition whose current signal is taken while the caller still holds its own lock
// and waited on after releasing it: a broadcast that comes between the two still wakes the
// waiter, because it sets the very signal the waiter took.
class BroadcastCond {
 public:
  using Signal = std::shared_ptr<const Event>;

  Signal signal() {
    std::lock_guard lock(mu_);
    if (!current_) current_ = std::make_shared<Event>();
    return current_;
  }
  void broadcast() {
    std::shared_ptr<Event> fired;
    {
      std::lock_guard lock(mu_);
      fired = std::move(current_);
    }
    if (fired) fired->set();
  }

 private:
  std::mutex mu_;
  std::shared_ptr<Event> current_;
};

}  // namespace ostrim
