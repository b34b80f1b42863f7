/*
 * Tests a cancellable context: its end reaches child contexts, wakes waiting threads and runs
 * callbacks, whether it comes from a cancel call or a deadline. A callback belongs to the
 * Registration returned by onDone, so the tests hold that object for as long as the callback is
 * wanted. The later tests cover dropping a registration while its callback runs, and cancels
 * racing on several threads.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace ostrim {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenAndCallbacks) {
  auto [parent, cancelParent] = Context::WithCancel(Context::Background());
  auto [child, cancelChild] = Context::WithCancel(parent);
  std::atomic<int> calls = 0;
  auto reg = child.onDone([&] { ++calls; });
  EXPECT_FALSE(child.done());
  EXPECT_FALSE(child.err());
  cancelParent();
  EXPECT_TRUE(parent.done());
  EXPECT_TRUE(child.done());
  EXPECT_TRUE(Is(child.err(), ErrCanceled()));
  // Read without waiting, so the callback must have run by the time cancelParent returns.
  EXPECT_EQ(calls.load(), 1);
  cancelChild();  // a second cancel changes nothing
  EXPECT_EQ(calls.load(), 1);
  // A callback registered after the end runs at once.
  auto late = child.onDone([&] { ++calls; });
  EXPECT_EQ(calls.load(), 2);
}

TEST(Context, DroppedRegistrationIsNotCalled) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<int> calls = 0;
  { auto reg = ctx.onDone([&] { ++calls; }); }
  cancel();
  EXPECT_EQ(calls.load(), 0);
}

TEST(Context, DeadlineEndsTheContext) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 20ms);
  EXPECT_TRUE(ctx.deadline().has_value());
  // The 5 s is only an upper limit; the 20 ms deadline should end the wait.
  EXPECT_TRUE(ctx.waitFor(5s));
  EXPECT_TRUE(Is(ctx.err(), ErrDeadlineExceeded()));
  cancel();
  // The first cause stays: a cancel after the deadline doesn't replace the error.
  EXPECT_TRUE(Is(ctx.err(), ErrDeadlineExceeded()));
}

TEST(Context, CancelWakesAWaiterOnAnotherThread) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread t([c = ctx] { c.wait(); });
  // This may run before or after the thread reaches wait; both orders must let it return.
  cancel();
  t.join();
  EXPECT_TRUE(ctx.done());
  EXPECT_FALSE(Context::Background().done());
}

TEST(Context, DroppingARegistrationWaitsForItsRunningCallback) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<bool> entered = false;
  std::atomic<bool> finished = false;
  auto reg = std::make_unique<Context::Registration>(ctx.onDone([&] {
    entered = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  }));
  std::thread canceller([c = cancel] { c(); });
  while (!entered) std::this_thread::yield();
  // The owner goes away while the callback runs on the other thread: what the callback uses
  // must stay valid until it returns.
  reg.reset();
  // The flag is set after the sleep, so reset must have waited for the callback.
  EXPECT_TRUE(finished);
  canceller.join();
}

TEST(Context, ACallbackMayDropItsOwnRegistration) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::unique_ptr<Context::Registration> reg;
  int calls = 0;
  reg = std::make_unique<Context::Registration>(ctx.onDone([&] {
    ++calls;
    // The callback runs on the same thread that drops it, so waiting here for it to return would
    // deadlock.
    reg.reset();
  }));
  cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(reg, nullptr);
}

TEST(Context, PastDeadlineEndsAtOnce) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 0ms);
  EXPECT_TRUE(ctx.done());
  EXPECT_TRUE(Is(ctx.err(), ErrDeadlineExceeded()));
}

TEST(Context, ConcurrentCancelsOfParentAndChildren) {
  for (int round = 0; round < 50; ++round) {
    auto [parent, cancelParent] = Context::WithCancel(Context::Background());
    std::vector<std::pair<Context, std::function<void()>>> children;
    // The timeouts are 0, 1, 2, 0, 1, 2, 0 and 1 ms, so some children have ended before their
    // callback is registered and others may race with the cancels below.
    for (int i = 0; i < 8; ++i) children.push_back(Context::WithTimeout(parent, 1ms * (i % 3)));
    std::atomic<int> calls = 0;
    std::vector<Context::Registration> regs;
    for (auto& [child, cancelChild] : children) regs.push_back(child.onDone([&] { ++calls; }));
    std::vector<std::thread> threads;
    threads.emplace_back(cancelParent);
    for (auto& [child, cancelChild] : children) threads.emplace_back(cancelChild);
    for (auto& t : threads) t.join();
    for (auto& [child, cancelChild] : children) {
      child.wait();
      EXPECT_TRUE(child.err());
    }
    // Dropping the registrations waits for callbacks still running, so the count read next is
    // final.
    regs.clear();
    EXPECT_EQ(calls.load(), 8);
  }
}

}  // namespace
}  // namespace ostrim
