#pragma once
// A publish-subscribe hub: every subscription receives the values published after it was made,
// in publishing order, until it or the hub is closed. Releasing a subscription closes it.
//
// A subscriber that does not keep up cannot make the hub hold without bound. Once maxQueued
// values wait for it, a hub with a key function coalesces: a new value replaces the newest
// waiting value of the same key in place (a piece's older state is dropped, its latest state is
// never lost), so at most maxQueued values plus one per key wait. A hub without a key function
// drops the oldest waiting value instead.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/context.h"

namespace torrent::pubsub {

template <class T>
class PubSub;

template <class T>
using KeyFunc = std::function<std::uint64_t(const T&)>;

inline constexpr std::size_t defaultMaxQueued = 4096;

template <class T>
class Subscription {
 public:
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Close(); }

  // The next value; none once the subscription is closed and drained, or when ctx ends first.
  std::optional<T> Next(const ostrim::Context& ctx = ostrim::Context::Background()) {
    const auto reg = ctx.onDone([q = q_] {
      std::lock_guard l(q->mu);
      q->cv.notify_all();
    });
    std::unique_lock lock(q_->mu);
    q_->cv.wait(lock, [&] { return !q_->values.empty() || q_->closed || ctx.done(); });
    return q_->pop();
  }
  // The next value when one is waiting.
  std::optional<T> TryNext() {
    std::lock_guard lock(q_->mu);
    return q_->pop();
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
  // Values waiting to be taken.
  std::size_t Queued() const {
    std::lock_guard lock(q_->mu);
    return q_->values.size();
  }

 private:
  friend class PubSub<T>;
  struct Queue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> values;
    bool closed = false;
    // With a key function: the position (counted from the first value ever queued) of the newest
    // waiting value of each key.
    KeyFunc<T> key;
    std::size_t maxQueued = defaultMaxQueued;
    std::uint64_t popped = 0;
    std::unordered_map<std::uint64_t, std::uint64_t> newest;

    void push(const T& v) {
      if (key) {
        const std::uint64_t k = key(v);
        const auto it = newest.find(k);
        if (values.size() >= maxQueued && it != newest.end()) {
          values[static_cast<std::size_t>(it->second - popped)] = v;
          return;
        }
        newest[k] = popped + values.size();
      } else if (values.size() >= maxQueued) {
        values.pop_front();
        ++popped;
      }
      values.push_back(v);
    }
    std::optional<T> pop() {
      if (values.empty()) return std::nullopt;
      T v = std::move(values.front());
      values.pop_front();
      if (key) {
        const auto it = newest.find(key(v));
        if (it != newest.end() && it->second == popped) newest.erase(it);
      }
      ++popped;
      return v;
    }
  };
  explicit Subscription(std::shared_ptr<Queue> q) : q_(std::move(q)) {}
  std::shared_ptr<Queue> q_;
};

template <class T>
class PubSub {
 public:
  explicit PubSub(KeyFunc<T> key = nullptr, std::size_t maxQueued = defaultMaxQueued)
      : key_(std::move(key)), maxQueued_(maxQueued == 0 ? 1 : maxQueued) {}
  PubSub(const PubSub&) = delete;
  PubSub& operator=(const PubSub&) = delete;

  std::shared_ptr<Subscription<T>> Subscribe() {
    auto q = std::make_shared<typename Subscription<T>::Queue>();
    q->key = key_;
    q->maxQueued = maxQueued_;
    std::lock_guard lock(mu_);
    if (closed_) {
      q->closed = true;
    } else {
      subs_.push_back(q);
    }
    return std::shared_ptr<Subscription<T>>(new Subscription<T>(std::move(q)));
  }
  void Publish(const T& v) {
    std::lock_guard lock(mu_);
    std::erase_if(subs_, [&](const auto& q) {
      std::lock_guard l(q->mu);
      if (q->closed) return true;
      q->push(v);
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
  // Subscriptions still receiving (a released one is let go at the next publication).
  std::size_t Subscribers() {
    std::lock_guard lock(mu_);
    std::erase_if(subs_, [](const auto& q) {
      std::lock_guard l(q->mu);
      return q->closed;
    });
    return subs_.size();
  }

 private:
  KeyFunc<T> key_;
  std::size_t maxQueued_;
  std::mutex mu_;
  std::vector<std::shared_ptr<typename Subscription<T>::Queue>> subs_;
  bool closed_ = false;
};

}  // namespace torrent::pubsub
