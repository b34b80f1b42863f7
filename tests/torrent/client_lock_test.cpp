#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "torrent/client_lock.h"

namespace torrent {
namespace {

using namespace std::chrono_literals;

// Whether the exclusive side is held by someone: a shared take must fail to get in at once.
bool exclusiveHeld(ClientLock& mu) {
  auto got = std::make_shared<std::atomic<bool>>(false);
  std::thread t([&mu, got] {
    mu.RLock();
    *got = true;
    mu.RUnlock();
  });
  std::this_thread::sleep_for(20ms);
  const bool held = !*got;
  if (held) {
    t.detach();  // finishes once the holder releases; the test keeps mu alive until then
  } else {
    t.join();
  }
  return held;
}

TEST(ClientLock, UnlockRunsQueuedActionsInOrderUnderTheLockAndDropsNestedOnes) {
  ClientLock mu;
  std::vector<int> ran;
  std::vector<bool> heldDuring;
  mu.Lock();
  for (int i = 1; i <= 3; ++i) {
    mu.Defer([&, i] {
      ran.push_back(i);
      heldDuring.push_back(exclusiveHeld(mu));
      // Queued by a running action: dropped.
      mu.Defer([&] { ran.push_back(100 + i); });
    });
  }
  mu.Unlock();
  std::this_thread::sleep_for(30ms);  // the probing readers finish
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(heldDuring, (std::vector<bool>{true, true, true}));
  // The queue was left empty: a later hold runs nothing.
  mu.Lock();
  mu.Unlock();
  EXPECT_EQ(ran.size(), 3u);
}

TEST(ClientLock, SharedHoldersNeverRunQueuedActions) {
  ClientLock mu;
  int ran = 0;
  mu.Lock();
  mu.Defer([&] { ++ran; });
  mu.Unlock();
  ASSERT_EQ(ran, 1);
  mu.RLock();
  mu.RUnlock();
  mu.RLock();
  mu.RLock();
  mu.RUnlock();
  mu.RUnlock();
  EXPECT_EQ(ran, 1);
}

TEST(ClientLock, WriterIsNotStarvedByAStreamOfReaders) {
  ClientLock mu;
  std::atomic<bool> stop{false};
  std::atomic<bool> writerDone{false};
  std::vector<std::thread> readers;
  // Overlapping readers: with reader preference the shared side would never be free.
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        mu.RLock();
        std::this_thread::sleep_for(2ms);
        mu.RUnlock();
      }
    });
  }
  std::this_thread::sleep_for(20ms);
  std::thread writer([&] {
    mu.Lock();
    writerDone = true;
    mu.Unlock();
  });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!writerDone && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(writerDone);
  stop = true;
  writer.join();
  for (auto& t : readers) t.join();
}

TEST(ClientLock, ConditionOverTheExclusiveSideWakesOnBroadcast) {
  ClientLock mu;
  std::condition_variable_any event;
  bool ready = false;
  int woken = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      std::unique_lock lock(mu);
      event.wait(lock, [&] { return ready; });
      ++woken;
    });
  }
  std::this_thread::sleep_for(20ms);
  mu.Lock();
  ready = true;
  mu.Unlock();
  event.notify_all();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
}

TEST(ClientLock, ActionsQueuedBeforeAConditionWaitRunWhenTheWaitReleasesTheLock) {
  ClientLock mu;
  std::condition_variable_any event;
  bool ran = false;
  std::unique_lock lock(mu);
  mu.Defer([&] { ran = true; });
  event.wait_for(lock, 1ms);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace torrent
