#pragma once
// A publish-subscribe hub: every subscription receives each value published after it was made,
// in publishing order, until it or the hub is closed.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/context.h"

namespace torrent::pubsub {

template <class T>
class PubSub;

template <class T>
class Subscription {
 public:
  // The next value; none once the subscription is closed and drained, or when ctx ends first.
  std::optional<T> Next(const ostrim::Context& ctx = ostrim::Context::Background()) {
    const auto reg = ctx.onDone([q = q_] {
      std::lock_guard l(q->mu);
      q->cv.notify_all();
    });
    std::unique_lock lock(q_->mu);
    q_->cv.wait(lock, [&] { return !q_->values.empty() || q_->closed || ctx.done(); });
    return popLocked();
  }
  // The next value when one is waiting.
  std::optional<T> TryNext() {
    std::lock_guard lock(q_->mu);
    return popLocked();
  }
  // Stops deliveries; values already queued can still be taken.
  void Close() {
    std::lock_guard lock(q_->mu);
    q_->closed = true;
    q_->cv.notify_all();
  }
  bool Closed() const {
    std::lock_guard lock(q_->mu);
    return q_->closed;
  }

 private:
  friend class PubSub<T>;
  struct Queue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> values;
    bool closed = false;
  };
  explicit Subscription(std::shared_ptr<Queue> q) : q_(std::move(q)) {}
  std::optional<T> popLocked() {
    if (q_->values.empty()) return std::nullopt;
    T v = std::move(q_->values.front());
    q_->values.pop_front();
    return v;
  }
  std::shared_ptr<Queue> q_;
};

template <class T>
class PubSub {
 public:
  std::shared_ptr<Subscription<T>> Subscribe() {
    auto q = std::make_shared<typename Subscription<T>::Queue>();
    std::lock_guard lock(mu_);
    if (closed_) q->closed = true;
    else subs_.push_back(q);
    return std::shared_ptr<Subscription<T>>(new Subscription<T>(std::move(q)));
  }
  void Publish(const T& v) {
    std::lock_guard lock(mu_);
    std::erase_if(subs_, [&](const auto& q) {
      std::lock_guard l(q->mu);
      if (q->closed) return true;
      q->values.push_back(v);
      q->cv.notify_all();
      return false;
    });
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (const auto& q : subs_) {
      std::lock_guard l(q->mu);
      q->closed = true;
      q->cv.notify_all();
    }
    subs_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<typename Subscription<T>::Queue>> subs_;
  bool closed_ = false;
};

}  // namespace torrent::pubsub
