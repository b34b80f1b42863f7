#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
  EXPECT_TRUE(ctx.waitFor(5s));
  EXPECT_TRUE(Is(ctx.err(), ErrDeadlineExceeded()));
  cancel();
  EXPECT_TRUE(Is(ctx.err(), ErrDeadlineExceeded()));
}

TEST(Context, CancelWakesAWaiterOnAnotherThread) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread t([c = ctx] { c.wait(); });
  cancel();
  t.join();
  EXPECT_TRUE(ctx.done());
  EXPECT_FALSE(Context::Background().done());
}

}  // namespace
}  // namespace ostrim
