#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace ostrim::mmap {

// Where the cgroup facts are read from; tests point it at a fake tree.
struct CgroupSource {
  std::string root = "/sys/fs/cgroup";
  std::string membership = "/proc/self/cgroup";
  long pid = 0;  // 0: this process
};

// The memory limit of this process's cgroup (v1 or v2 only; a hybrid system is not read).
Result<std::uint64_t> cgroupMemoryLimit(const CgroupSource& source = {});

// The memory usable by this process: the physical memory, lowered by a cgroup limit and by the
// process's soft address-space limit (`ulimit -v`) when either is smaller. Never fails.
std::uint64_t TotalMemory();

// The rule TotalMemory applies to its three facts.
std::uint64_t usableMemory(std::uint64_t physical, const Result<std::uint64_t>& cgroupLimit,
                           std::uint64_t softLimit);

}  // namespace ostrim::mmap
