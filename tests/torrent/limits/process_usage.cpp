/*
 * Reads the process's own figures from /proc and the descriptor limit from the kernel, so it works
 * on Linux only. Descriptors and threads are counted as directory entries, and memory is parsed
 * from the status text.
 */
#include "process_usage.h"

#include <malloc.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/format.h"

namespace torrent::testing {
namespace {

// The slash added to the prefix keeps /tmp/a from also matching /tmp/ab/file. An entry whose link
// cannot be read is still counted, and a directory that cannot be opened gives 0.
int entriesIn(const char* dir, const std::string& skipTargetsUnder = {}) {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!skipTargetsUnder.empty()) {
      std::error_code linkEc;
      const auto target = std::filesystem::read_symlink(it->path(), linkEc).string();
      if (!linkEc && target.starts_with(skipTargetsUnder + "/")) continue;
    }
    ++n;
  }
  return n;
}

std::int64_t rssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // stoll skips the blanks before the number and stops at the unit after it.
    if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6));
  }
  return -1;
}

}  // namespace

std::string ProcessUsage::String() const {
  return ostrim::Sprintf("%d fds, %d threads, RSS %d MiB", fds, threads, rssKiB / 1024);
}

ProcessUsage currentUsage(const std::string& dataDir) {
  ProcessUsage u;
  // The iterator's own descriptor is open while the directory is read.
  u.fds = entriesIn("/proc/self/fd", dataDir) - 1;
  u.threads = entriesIn("/proc/self/task");
  u.rssKiB = rssKiB();
  return u;
}

ProcessUsage baselineUsage(const std::string& dataDir) {
  std::thread([] {}).join();
  return currentUsage(dataDir);
}

std::int64_t trimmedRssKiB() {
  ::malloc_trim(0);
  return rssKiB();
}

// Returns 0 if the limit cannot be read. With a hard limit of 1024 and want 4096 the result is
// 1024, so callers must check what they got.
std::uint64_t raiseDescriptorLimit(std::uint64_t want) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < want) {
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? want : std::min<rlim_t>(want, lim.rlim_max);
    (void)::setrlimit(RLIMIT_NOFILE, &lim);
    (void)::getrlimit(RLIMIT_NOFILE, &lim);
  }
  return lim.rlim_cur;
}

}  // namespace torrent::testing
