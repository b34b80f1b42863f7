#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrim {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Error err;
  std::optional<Clock::time_point> deadline;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  // Keeps the link to the parent alive as long as this context is.
  Registration parentLink;

  void finish(const Error& why) {
    std::map<std::uint64_t, std::function<void()>> toRun;
    {
      std::lock_guard lock(mu);
      if (done) return;
      done = true;
      err = why;
      toRun.swap(callbacks);
    }
    cv.notify_all();
    for (auto& [id, fn] : toRun) fn();
  }
};

const Error& ErrCanceled() {
  static const Error err = NewError("context canceled");
  return err;
}

const Error& ErrDeadlineExceeded() {
  static const Error err = NewError("context deadline exceeded");
  return err;
}

Context Context::Background() {
  static const std::shared_ptr<State> background = std::make_shared<State>();
  return Context(background);
}

std::pair<Context, std::function<void()>> Context::WithCancel(const Context& parent) {
  auto state = std::make_shared<State>();
  state->deadline = parent.deadline();
  std::weak_ptr<State> weak = state;
  state->parentLink = parent.onDone([weak, parent] {
    if (auto s = weak.lock()) s->finish(parent.err());
  });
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
    std::lock_guard lock(s->mu);
    s->callbacks.erase(id_);
  }
  id_ = 0;
}

}  // namespace ostrim
