/*
 * Checks how a byte budget is shared out among reservations and in what order waiting ones are
 * served. Reserve takes its amount at once if that much is free, even past a queue; otherwise the
 * reservation queues, and freed budget goes to the head first. Wait reports the outcome, while
 * Release, Cancel and Drop give budget back or leave the queue, which can let the next one
 * through.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "torrent/internal/alloclim/alloclim.h"
#include "torrent/log/error_level.h"

namespace torrent::alloclim {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<Limiter> limiter(std::int64_t max) {
  auto l = std::make_shared<Limiter>();
  l->Max = max;
  return l;
}

// Wait returns an error when it fails, so no error means granted. A timeout here leaves the
// reservation queued, which lets tests ask again later.
bool granted(Reservation& r) {
  auto [ctx, cancel] = ostrim::Context::WithTimeout(ostrim::Context::Background(), 1ms);
  const bool ok = !r.Wait(ctx);
  cancel();
  return ok;
}

TEST(Limiter, SmallReservationOvertakesAWaitingOne) {
  auto l = limiter(10);
  EXPECT_EQ(l->Value(), 0);  // before the first Reserve
  auto a = l->Reserve(6);
  auto b = l->Reserve(6);
  auto c = l->Reserve(4);
  EXPECT_TRUE(granted(*a));
  EXPECT_FALSE(granted(*b));
  EXPECT_TRUE(granted(*c));
  EXPECT_EQ(l->Value(), 0);
  a->Release();
  EXPECT_TRUE(granted(*b));
}

TEST(Limiter, WaitingHeadBlocksLaterOnesThatWouldFit) {
  auto l = limiter(10);
  auto r3 = l->Reserve(3);
  auto r4 = l->Reserve(4);
  auto r8 = l->Reserve(8);
  auto r5 = l->Reserve(5);
  EXPECT_EQ(l->Value(), 3);
  r4->Release();
  EXPECT_EQ(l->Value(), 7);
  // 7 is free: too little for the head's 8, and the 5 behind it has to wait although it would fit.
  EXPECT_FALSE(granted(*r8));
  EXPECT_FALSE(granted(*r5));
  auto fresh = l->Reserve(5);
  EXPECT_TRUE(granted(*fresh));
  // Cancelling the head lets the next one through.
  EXPECT_TRUE(r8->Cancel());
  EXPECT_EQ(r8->Wait(ostrim::Context::Background()), ErrCancelled());
  // The fresh 5 left only 2, so r5, now the head, still needs this release.
  fresh->Release();
  EXPECT_TRUE(granted(*r5));
}

TEST(Limiter, ReleaseGivesTheBudgetBackOnce) {
  auto l = limiter(10);
  auto r = l->Reserve(4);
  r->Release();
  r->Release();
  r->Drop();
  // Only the first Release counts; a repeated one would show up here as more than 10.
  EXPECT_EQ(l->Value(), 10);
  EXPECT_FALSE(r->Cancel());
}

TEST(Limiter, OversizedReservationFailsAtOnceAndDroppingItUnblocksTheQueue) {
  auto l = limiter(10);
  auto busy = l->Reserve(10);
  auto big = l->Reserve(11);
  auto small = l->Reserve(1);
  const auto err = big->Wait(ostrim::Context::Background());
  EXPECT_EQ(err.message(), "reservation for 11 exceeds limiter max 10");
  EXPECT_EQ(log::ErrorLevel(err), log::Level::Warning);
  busy->Release();
  // All 10 are free, yet the failed reservation still heads the queue and blocks this one until it
  // is dropped.
  EXPECT_FALSE(granted(*small));
  std::thread waiter([&] { EXPECT_FALSE(small->Wait(ostrim::Context::Background())); });
  // Gives the waiter time to block, so that Drop has to wake it.
  std::this_thread::sleep_for(10ms);
  big->Drop();
  waiter.join();
  EXPECT_EQ(l->Value(), 9);
}

TEST(Limiter, CancelledReservationsLeaveTheQueueBehindAWaitingHead) {
  auto l = limiter(10);
  auto busy = l->Reserve(10);
  auto head = l->Reserve(10);
  for (int i = 0; i < 1000; ++i) {
    auto r = l->Reserve(1);
    if (i % 2 == 0) {
      r->Drop();
    } else {
      EXPECT_TRUE(r->Cancel());
    }
  }
  auto kept = l->Reserve(1);
  EXPECT_EQ(l->NumWaiting(), 2u);  // head and kept
  EXPECT_TRUE(head->Cancel());
  EXPECT_EQ(l->NumWaiting(), 1u);
  busy->Release();
  EXPECT_TRUE(granted(*kept));
  EXPECT_EQ(l->NumWaiting(), 0u);
  EXPECT_EQ(l->Value(), 9);
}

TEST(Limiter, WaitEndsWithTheContext) {
  auto l = limiter(1);
  auto a = l->Reserve(1);
  auto b = l->Reserve(1);
  auto [ctx, cancel] = ostrim::Context::WithCancel(ostrim::Context::Background());
  std::thread t([&, ctx = ctx] { EXPECT_EQ(b->Wait(ctx), ostrim::ErrCanceled()); });
  std::this_thread::sleep_for(10ms);
  cancel();
  t.join();
  a->Release();  // b is still queued and now takes the budget
  EXPECT_TRUE(granted(*b));
}

}  // namespace
}  // namespace torrent::alloclim
