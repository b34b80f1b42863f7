#include "eth/ethconfig/estimate/processors.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace ostrim::eth::ethconfig::estimate {

int UsableProcessors() {
  // The affinity set may be larger than a static cpu_set_t on big machines: grow until it fits.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int n = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) {
      if (n > 0) return n;
      break;
    }
    if (errno != EINVAL) break;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace ostrim::eth::ethconfig::estimate
