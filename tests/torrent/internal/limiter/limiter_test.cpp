/*
 * Checks a limiter that hands out a fixed number of slots per key. GetRef returns a counted
 * reference to the key's entry, and C() gives the slots that all references to that key share. A
 * slot is released before its reference is dropped, and the entry goes away with the last
 * reference.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "torrent/internal/limiter/limiter.h"

namespace torrent::limiter {
namespace {

using namespace std::chrono_literals;

TEST(Instance, ThirdHolderOfAKeyWaitsWhileOtherKeysDoNot) {
  Instance inst;
  inst.SlotsPerKey = 2;
  auto r1 = inst.GetRef("a"), r2 = inst.GetRef("a"), r3 = inst.GetRef("a"), other = inst.GetRef("b");
  const auto bg = ostrim::Context::Background();
  ASSERT_FALSE(r1.C().Acquire(bg));
  ASSERT_FALSE(r2.C().Acquire(bg));
  EXPECT_FALSE(r3.C().TryAcquire());
  EXPECT_TRUE(other.C().TryAcquire());
  std::atomic<bool> got{false};
  std::thread t([&] {
    EXPECT_FALSE(r3.C().Acquire(bg));
    got = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(got);
  r1.C().Release();
  t.join();
  EXPECT_TRUE(got);
  // Four references but two keys: Len counts entries.
  EXPECT_EQ(inst.Len(), 2u);
  for (auto* r : {&r1, &r2, &r3, &other}) {
    // r1 gave its slot back above, and r3 holds that one now.
    if (r != &r1) r->C().Release();
    r->Drop();
  }
  EXPECT_EQ(inst.Len(), 0u);
}

TEST(Instance, GivingUpStillDropsTheReference) {
  Instance inst;
  inst.SlotsPerKey = 1;
  auto holder = inst.GetRef("k");
  ASSERT_TRUE(holder.C().TryAcquire());
  auto waiter = inst.GetRef("k");
  auto [ctx, cancel] = ostrim::Context::WithTimeout(ostrim::Context::Background(), 10ms);
  EXPECT_EQ(waiter.C().Acquire(ctx), ostrim::ErrDeadlineExceeded());
  cancel();
  // The waiter never got a slot, so it has none to release; the holder's reference keeps the entry
  // alive.
  waiter.Drop();
  EXPECT_EQ(inst.Len(), 1u);
  holder.C().Release();
  holder.Drop();
  EXPECT_EQ(inst.Len(), 0u);
  // A fresh entry after the key was forgotten.
  auto again = inst.GetRef("k");
  EXPECT_TRUE(again.C().TryAcquire());
  again.C().Release();
  again.Drop();
}

}  // namespace
}  // namespace torrent::limiter
