/*
 * Reads debug switches from the environment once and keeps them in atomics, so threads can read
 * them without a lock.
 */
#include "common/dbg/dbg.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/format.h"

namespace ostrim::common::dbg {

namespace {

std::atomic<bool> gDownloaderOnlyBlocks{false};
std::atomic<bool> gStagesOnlyBlocks{false};
std::atomic<bool> gMemStatEnabled{true};

}  // namespace

bool EnvBool(std::string_view name, bool def) {
  const char* raw = std::getenv(std::string(name).c_str());
  if (raw == nullptr) return def;
  const std::string_view v(raw);
  // The match is case-sensitive: "TRUE" and "1" both yield def.
  if (v == "true" || v == "false") {
    const bool b = (v == "true");
    Printf("[dbg] env %s=%t\n", name, b);
    return b;
  }
  return def;
}

void init() {
  static std::once_flag once;
  // Concurrent callers wait here until the first one has finished, so the switches are set
  // whenever init() returns.
  std::call_once(once, [] {
    gDownloaderOnlyBlocks = EnvBool("DOWNLOADER_ONLY_BLOCKS", false);
    gStagesOnlyBlocks = EnvBool("STAGES_ONLY_BLOCKS", false);
    gMemStatEnabled = std::getenv("NO_MEMSTAT") == nullptr;
  });
}

bool downloaderOnlyBlocks() { return gDownloaderOnlyBlocks; }
bool stagesOnlyBlocks() { return gStagesOnlyBlocks; }
bool memStatEnabled() { return gMemStatEnabled; }

}  // namespace ostrim::common::dbg
