#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/immortal.h"

namespace ostrim {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Error err;
  std::optional<Clock::time_point> deadline;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  // The callback that finish() runs at the moment (0: none), and the thread running it: a
  // registration dropped meanwhile on another thread waits for it, so that the callback never
  // outlives what it captured.
  std::uint64_t running = 0;
  std::thread::id runner;
  // Keeps the link to the parent alive as long as this context runs.
  Registration parentLink;

  void finish(const Error& why) {
    std::unique_lock lock(mu);
    if (done) return;
    done = true;
    err = why;
    runner = std::this_thread::get_id();
    // Unlinked from the parent once the lock is released (the parent may be calling us).
    Registration link = std::move(parentLink);
    while (!callbacks.empty()) {
      auto node = callbacks.extract(callbacks.begin());
      running = node.key();
      lock.unlock();
      cv.notify_all();
      node.mapped()();
      node.mapped() = nullptr;  // its captures go before the lock is taken again
      lock.lock();
      running = 0;
    }
    runner = std::thread::id();
    lock.unlock();
    cv.notify_all();
  }
};

// The sentinels and the background context are used by timer threads and callbacks until the
// very end of the process, so they are never destroyed.
const Error& ErrCanceled() {
  static const Immortal<const Error> err(NewError("context canceled"));
  return err.get();
}

const Error& ErrDeadlineExceeded() {
  static const Immortal<const Error> err(NewError("context deadline exceeded"));
  return err.get();
}

Context Context::Background() {
  static const Immortal<const std::shared_ptr<State>> background(std::make_shared<State>());
  return Context(background.get());
}

std::pair<Context, std::function<void()>> Context::WithCancel(const Context& parent) {
  auto state = std::make_shared<State>();
  state->deadline = parent.deadline();
  std::weak_ptr<State> weak = state;
  Registration link = parent.onDone([weak, parent] {
    if (auto s = weak.lock()) s->finish(parent.err());
  });
  {
    std::lock_guard lock(state->mu);
    // A parent that ended meanwhile has already finished this child; the link then goes.
    if (!state->done) state->parentLink = std::move(link);
  }
  auto cancel = [weak] {
    if (auto s = weak.lock()) s->finish(ErrCanceled());
  };
  return {Context(state), cancel};
}

std::pair<Context, std::function<void()>> Context::WithTimeout(const Context& parent,
                                                               Clock::duration timeout) {
  auto [ctx, cancel] = WithCancel(parent);
  const auto when = Clock::now() + timeout;
  auto state = ctx.state_;
  {
    std::lock_guard lock(state->mu);
    if (!state->deadline || when < *state->deadline) state->deadline = when;
  }
  if (timeout <= Clock::duration::zero()) {
    // Already past: ended before the caller sees it, with no timer.
    state->finish(ErrDeadlineExceeded());
    return {ctx, cancel};
  }
  // The timer owns a share of the state, and ends as soon as the context does.
  std::thread([state, when] {
    {
      std::unique_lock lock(state->mu);
      if (state->cv.wait_until(lock, when, [&] { return state->done; })) return;
    }
    state->finish(ErrDeadlineExceeded());
  }).detach();
  return {ctx, cancel};
}

bool Context::done() const {
  std::lock_guard lock(state_->mu);
  return state_->done;
}

Error Context::err() const {
  std::lock_guard lock(state_->mu);
  return state_->err;
}

bool Context::waitFor(Clock::duration timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->done; });
}

void Context::wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->done; });
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

Context::Registration Context::onDone(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->done) {
      const std::uint64_t id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(fn));
      return Registration(state_, id);
    }
  }
  fn();
  return Registration();
}

Context::Registration& Context::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    release();
    state_ = std::move(o.state_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

Context::Registration::~Registration() { release(); }

void Context::Registration::release() {
  if (id_ == 0) return;
  if (auto s = state_.lock()) {
    std::unique_lock lock(s->mu);
    if (s->callbacks.erase(id_) == 0 && s->running == id_ &&
        s->runner != std::this_thread::get_id()) {
      // The callback is running on another thread: what it captured must outlive it.
      s->cv.wait(lock, [&] { return s->running != id_; });
    }
  }
  state_.reset();
  id_ = 0;
}

}  // namespace ostrim
