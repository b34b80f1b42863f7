#pragma once
// Threads owned by one object: each task runs on its own thread, finished threads are joined as
// new ones start, and JoinAll waits for every task and joins its thread, so that no thread
// outlives the owner. A task must not call JoinAll of its own group.

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrim {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { JoinAll(); }

  void Spawn(std::function<void()> task) {
    joinFinished();
    std::lock_guard lock(mu_);
    const auto it = running_.emplace(running_.end());
    // The thread's last step takes mu_, so it cannot move itself before this assignment is done.
    *it = std::thread([this, it, task = std::move(task)] {
      task();
      std::lock_guard lock(mu_);
      finished_.push_back(std::move(*it));
      running_.erase(it);
      if (running_.empty()) idle_.notify_all();
    });
  }

  void JoinAll() {
    {
      std::unique_lock lock(mu_);
      idle_.wait(lock, [&] { return running_.empty(); });
    }
    joinFinished();
  }

  std::size_t Running() const {
    std::lock_guard lock(mu_);
    return running_.size();
  }

 private:
  void joinFinished() {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mu_);
      done.swap(finished_);
    }
    for (auto& t : done) t.join();
  }

  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::list<std::thread> running_;
  std::vector<std::thread> finished_;
};

}  // namespace ostrim
