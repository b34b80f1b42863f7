/*
 * Checks that a broadcast sets the signals taken before it and no later ones, and that a TaskGroup
 * also waits for tasks its own tasks start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/sync.h"
#include "base/task_group.h"

namespace ostrim {
namespace {

using namespace std::chrono_literals;

TEST(BroadcastCond, ASignalTakenBeforeTheBroadcastIsSetByIt) {
  BroadcastCond c;
  const auto before = c.signal();
  c.broadcast();
  EXPECT_TRUE(before->isSet());
  // A signal taken after the broadcast waits for the next one.
  const auto after = c.signal();
  EXPECT_FALSE(after->isSet());
  std::thread waiter([&] { after->wait(); });
  std::this_thread::sleep_for(10ms);
  c.broadcast();
  waiter.join();
}

TEST(TaskGroup, JoinAllWaitsForTasksStartedByTasks) {
  std::atomic<int> done{0};
  {
    TaskGroup g;
    for (int i = 0; i < 20; ++i) {
      g.Spawn([&] {
        // The inner task is spawned while the outer one still runs, so JoinAll cannot miss it: 20
        // outer and 20 inner make 40.
        g.Spawn([&] {
          std::this_thread::sleep_for(1ms);
          ++done;
        });
        ++done;
      });
    }
    g.JoinAll();
    EXPECT_EQ(done, 40);
    EXPECT_EQ(g.Running(), 0u);
  }
}

}  // namespace
}  // namespace ostrim
