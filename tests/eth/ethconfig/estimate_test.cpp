/*
 * Checks how worker counts are derived from memory and processors, and that the processor count
 * follows the affinity mask of the calling thread. The pure functions are tested with fixed
 * numbers, the others against what the kernel reports.
 */
#include "eth/ethconfig/estimate/estimate.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "eth/ethconfig/estimate/processors.h"

namespace ostrim::eth::ethconfig::estimate {
namespace {

constexpr std::uint64_t GiB = 1ULL << 30;
constexpr std::uint64_t MiB = 1ULL << 20;

TEST(Estimate, WorkersAreBoundByMemoryAndProcessors) {
  struct Case {
    std::uint64_t memory;
    int cpus;
    std::uint64_t perWorker;
    int byRam, almostAll, workers, half;
  };
  // Half of the memory is shared out: 16 GiB / 2 / 512 MiB = 16 workers. One processor is left
  // free, 8 - 1 = 7, the smaller count wins, and half of 7 rounds down to 3. No count falls below
  // 1.
  const Case cases[] = {
      {16 * GiB, 8, 512 * MiB, 16, 7, 7, 3},
      {1 * GiB, 8, 512 * MiB, 1, 7, 1, 1},
      {64 * GiB, 1, 512 * MiB, 64, 1, 1, 1},
      {2 * GiB, 32, 512 * MiB, 2, 31, 2, 1},
      {0, 0, 512 * MiB, 1, 1, 1, 1},
      {1ULL << 62, 4096, 1, 2147483647, 4095, 4095, 2047},  // counts stay within int
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.memory << " bytes, " << c.cpus << " cpus");
    EXPECT_EQ(workersByRam(c.memory, c.perWorker), c.byRam);
    EXPECT_EQ(almostAllCpus(c.cpus), c.almostAll);
    EXPECT_EQ(workers(c.memory, c.cpus, c.perWorker), c.workers);
    EXPECT_EQ(workersHalf(c.memory, c.cpus, c.perWorker), c.half);
  }
}

TEST(Estimate, UsableProcessorsIsTheAffinitySet) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(UsableProcessors(), CPU_COUNT(&set));
  EXPECT_EQ(AlmostAllCPUs(), std::max(1, CPU_COUNT(&set) - 1));
}

TEST(Estimate, UsableProcessorsFollowsANarrowedAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &saved)) {
      CPU_SET(i, &one);
      break;
    }
  }
  // Both values are read before the mask is restored and checked only afterwards, so a failed
  // expectation cannot leave later tests on one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int n = UsableProcessors();
  const int almost = AlmostAllCPUs();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(almost, 1);
}

TEST(EstimateDeathTest, ZeroMemoryPerWorkerIsAProgrammingError) {
  EXPECT_EXIT(workersByRam(GiB, 0), testing::ExitedWithCode(2),
              "a worker needs more than 0 bytes");
}

}  // namespace
}  // namespace ostrim::eth::ethconfig::estimate
