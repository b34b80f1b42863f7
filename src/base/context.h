#pragma once
// Cancellation that travels with a call: a context is cancelled by its owner, by its deadline or
// by its parent, and anyone holding it can wait on it or be called back when it ends.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace ostrim {

// "context canceled" and "context deadline exceeded".
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never cancelled.
  static Context Background();

  // A child cancelled by the returned function, or when the parent ends.
  static std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
  // A child that also ends by itself after `timeout`.
  static std::pair<Context, std::function<void()>> WithTimeout(const Context& parent,
                                                               Clock::duration timeout);

  // Whether the context has ended.
  bool done() const;
  // Why it ended: nil while running, else ErrCanceled() or ErrDeadlineExceeded().
  Error err() const;
  // Blocks until the context ends or `timeout` passes; true when it ended.
  bool waitFor(Clock::duration timeout) const;
  void wait() const;
  std::optional<Clock::time_point> deadline() const;

  // Calls fn once when the context ends (at once if it already has). The returned handle removes
  // the callback when destroyed; once the destructor returns, fn is neither running on another
  // thread nor will it run, so fn may capture what the handle's owner owns. fn must not block
  // and may run on any thread.
  class Registration;
  [[nodiscard]] Registration onDone(std::function<void()> fn) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

class Context::Registration {
 public:
  Registration() = default;
  Registration(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  Registration(Registration&& o) noexcept : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}
  Registration& operator=(Registration&& o) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration();

 private:
  void release();
  std::weak_ptr<State> state_;
  std::uint64_t id_ = 0;
};

}  // namespace ostrim
