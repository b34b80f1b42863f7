/*
 * Checks how FirstFound runs several discovery tasks and picks a result. A task answers with a
 * back end, with null for nothing found, or by throwing; the first back end wins, and null is
 * returned once no task can deliver one or the deadline passes. The timing checks use tasks that
 * would otherwise wait 30 seconds, so a missing cancellation shows up as a slow test.
 */
#include "p2p/nat/race.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "p2p/nat/pmp.h"

namespace ostrim::p2p::nat {
namespace {

using namespace std::chrono_literals;

// The tests compare only the pointer, so no gateway has to exist at this address.
InterfacePtr backend() {
  return std::make_shared<Pmp>(netutil::IP::V4(10, 0, 0, 1),
                               NatPmpClient({netutil::IP::V4(10, 0, 0, 1), kNatPmpPort}));
}

TEST(FirstFound, TakesTheFirstBackEnd) {
  const InterfacePtr b = backend();
  const InterfacePtr found = FirstFound(Context::Background(), {
      [](const Context&) -> InterfacePtr { return nullptr; },
      [b](const Context&) { return b; },
  });
  EXPECT_EQ(found, b);
  EXPECT_EQ(FirstFound(Context::Background(), {}), nullptr);
  EXPECT_EQ(FirstFound(Context::Background(), {[](const Context&) -> InterfacePtr { return nullptr; }}),
            nullptr);
}

// A task that breaks still counts as an answer, so the waiter is not left without one.
TEST(FirstFound, ABrokenTaskReleasesTheWaiter) {
  const auto start = std::chrono::steady_clock::now();
  const InterfacePtr found = FirstFound(Context::Background(), {
      [](const Context&) -> InterfacePtr { throw std::runtime_error("discovery broke"); },
      [](const Context&) -> InterfacePtr { return nullptr; },
  });
  EXPECT_EQ(found, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  const InterfacePtr b = backend();
  EXPECT_EQ(FirstFound(Context::Background(), {
                [](const Context&) -> InterfacePtr { throw std::runtime_error("broke"); },
                [b](const Context&) {
                  // Gives the throwing task time to fail first, so the wait has to go on past a
                  // failure to reach this result.
                  std::this_thread::sleep_for(50ms);
                  return b;
                },
            }),
            b);
}

TEST(FirstFound, DeadlineEndsTheWaitAndNoTaskOutlivesTheCall) {
  auto running = std::make_shared<std::atomic<int>>(0);
  const auto slow = [running](const Context& ctx) -> InterfacePtr {
    // Counts the tasks now inside the function; each one takes itself off again when its wait
    // ends.
    ++*running;
    ctx.waitFor(30s);
    --*running;
    return nullptr;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FirstFound(Context::Background(), {slow, slow}, 200ms), nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  // Slightly under the 200ms deadline, to leave room for timer inaccuracy.
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 2s);
  // A task still waiting when FirstFound returned would leave the count above 0.
  EXPECT_EQ(running->load(), 0);
}

TEST(FirstFound, OnceFoundTheOthersAreCancelled) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  const InterfacePtr b = backend();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FirstFound(Context::Background(),
                       {
                           [cancelled](const Context& ctx) -> InterfacePtr {
                             *cancelled = ctx.waitFor(30s);
                             return nullptr;
                           },
                           [b](const Context&) { return b; },
                       }),
            b);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // waitFor() returns true when the context ended before the 30 seconds were up. The flag is
  // reliable here only because FirstFound returns after its tasks have finished.
  EXPECT_TRUE(cancelled->load());
}

}  // namespace
}  // namespace ostrim::p2p::nat
