#include "p2p/nat/race.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/debug/panic.h"

namespace ostrim::p2p::nat {

namespace {

// Holds a result for every task, so a task never waits for a reader.
struct Results {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<InterfacePtr> queue;

  void put(InterfacePtr r) {
    {
      std::lock_guard lock(mu);
      queue.push_back(std::move(r));
    }
    cv.notify_all();
  }
};

// Delivers exactly one result per task: what the task returned, or none when it ended without
// returning, so that the waiting side is never left short of a result.
class OneResult {
 public:
  explicit OneResult(std::shared_ptr<Results> results) : results_(std::move(results)) {}
  OneResult(const OneResult&) = delete;
  OneResult& operator=(const OneResult&) = delete;
  ~OneResult() {
    if (!delivered_) results_->put(nullptr);
  }
  void deliver(InterfacePtr r) {
    delivered_ = true;
    results_->put(std::move(r));
  }

 private:
  std::shared_ptr<Results> results_;
  bool delivered_ = false;
};

}  // namespace

InterfacePtr FirstFound(const Context& parent, std::vector<DiscoverFunc> tasks,
                        std::optional<Context::Clock::duration> deadline) {
  if (tasks.empty()) return nullptr;
  auto [ctx, cancel] = deadline ? Context::WithTimeout(parent, *deadline) : Context::WithCancel(parent);
  auto results = std::make_shared<Results>();
  const auto wake = ctx.onDone([results] {
    std::lock_guard lock(results->mu);
    results->cv.notify_all();
  });

  std::vector<std::thread> threads;
  threads.reserve(tasks.size());
  for (DiscoverFunc& task : tasks) {
    try {
      threads.emplace_back([results, ctx = ctx, task = std::move(task)] {
        OneResult slot(results);
        common::debug::LogPanic([&] { slot.deliver(task(ctx)); });
      });
    } catch (const std::system_error&) {
      // A task that cannot start has found nothing.
      results->put(nullptr);
    }
  }

  InterfacePtr found;
  for (std::size_t i = 0; i < tasks.size() && !found; ++i) {
    std::unique_lock lock(results->mu);
    results->cv.wait(lock, [&] { return !results->queue.empty() || ctx.done(); });
    if (results->queue.empty()) break;
    found = std::move(results->queue.front());
    results->queue.pop_front();
  }
  cancel();
  for (std::thread& t : threads) t.join();
  return found;
}

}  // namespace ostrim::p2p::nat
