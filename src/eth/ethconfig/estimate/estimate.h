#pragma once
// How many workers a parallel job may start: bounded by the memory each worker needs and by the
// processors the process may use, one of which is left for everything else.

#include <cstdint>

namespace ostrim::eth::ethconfig::estimate {

// The memory one worker of a job needs, in bytes (above 0).
class EstimatedRamPerWorker {
 public:
  constexpr explicit EstimatedRamPerWorker(std::uint64_t bytes) : bytes_(bytes) {}
  constexpr std::uint64_t Bytes() const { return bytes_; }

  // min(WorkersByRAMOnly, AlmostAllCPUs), at least 1.
  int Workers() const;
  // max(1, Workers / 2).
  int WorkersHalf() const;
  // max(1, (usable memory / 2) / bytes).
  int WorkersByRAMOnly() const;

 private:
  std::uint64_t bytes_;
};

// Processors the process may use, less one for the rest of the node; at least 1.
int AlmostAllCPUs();

// The rules above for given facts; ramPerWorker of 0 ends the process (a programming error).
int workersByRam(std::uint64_t totalMemory, std::uint64_t ramPerWorker);
int almostAllCpus(int usableProcessors);
int workers(std::uint64_t totalMemory, int usableProcessors, std::uint64_t ramPerWorker);
int workersHalf(std::uint64_t totalMemory, int usableProcessors, std::uint64_t ramPerWorker);

// Rebuilding state from history.
inline constexpr EstimatedRamPerWorker ReconstituteState{512ULL << 20};

}  // namespace ostrim::eth::ethconfig::estimate
