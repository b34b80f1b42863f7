#pragma once
// What this process holds, as the kernel counts it: open descriptors, threads and resident memory.

#include <cstdint>
#include <string>

namespace torrent::testing {

struct ProcessUsage {
  int fds = 0;
  int threads = 0;
  std::int64_t rssKiB = 0;

  std::string String() const;
};

// Descriptors open on files under dataDir are left out: storage keeps a torrent's files open for
// as long as the torrent lives.
ProcessUsage currentUsage(const std::string& dataDir = {});

// currentUsage as a starting point: a sanitizer's runtime starts a helper thread of its own with
// the first thread the process makes, so one is made (and joined) first.
ProcessUsage baselineUsage(const std::string& dataDir = {});

// Resident memory once the allocator has handed its free pages back: what is still in use, rather
// than what threads' arenas keep for reuse.
std::int64_t trimmedRssKiB();

// Raises the soft limit on open descriptors to at least want (never past the hard limit); the
// soft limit in force afterwards.
std::uint64_t raiseDescriptorLimit(std::uint64_t want);

}  // namespace torrent::testing
