/*
 * Turns a memory size, a processor count and the memory need of one worker into a worker count.
 * The class methods only read the machine and pass the readings on; the arithmetic sits in the
 * free functions, which give the same answer for the same arguments.
 */
#include "eth/ethconfig/estimate/estimate.h"

#include <algorithm>
#include <limits>

#include "base/fatal.h"
#include "eth/ethconfig/estimate/processors.h"
#include "mmap/total_memory.h"

namespace ostrim::eth::ethconfig::estimate {

int workersByRam(std::uint64_t totalMemory, std::uint64_t ramPerWorker) {
  if (ramPerWorker == 0) fatal("estimate: a worker needs more than 0 bytes of memory");
  // Half the memory is shared out: 16 GiB at 512 MiB per worker gives 8 GiB / 512 MiB = 16.
  const std::uint64_t n = (totalMemory / 2) / ramPerWorker;
  // Clamped while still 64 bits wide, so a huge quotient cannot wrap in the cast.
  return static_cast<int>(std::clamp<std::uint64_t>(n, 1, std::numeric_limits<int>::max()));
}

int almostAllCpus(int usableProcessors) { return std::max(1, usableProcessors - 1); }

int workers(std::uint64_t totalMemory, int usableProcessors, std::uint64_t ramPerWorker) {
  // With 16 by memory and 8 processors this is min(16, 7) = 7.
  return std::max(1, std::min(workersByRam(totalMemory, ramPerWorker),
                              almostAllCpus(usableProcessors)));
}

int workersHalf(std::uint64_t totalMemory, int usableProcessors, std::uint64_t ramPerWorker) {
  return std::max(1, workers(totalMemory, usableProcessors, ramPerWorker) / 2);
}

int EstimatedRamPerWorker::Workers() const {
  return workers(mmap::TotalMemory(), UsableProcessors(), bytes_);
}

int EstimatedRamPerWorker::WorkersHalf() const {
  return workersHalf(mmap::TotalMemory(), UsableProcessors(), bytes_);
}

int EstimatedRamPerWorker::WorkersByRAMOnly() const {
  return workersByRam(mmap::TotalMemory(), bytes_);
}

int AlmostAllCPUs() { return almostAllCpus(UsableProcessors()); }

}  // namespace ostrim::eth::ethconfig::estimate
