/*
 * Gathers three facts about memory and reduces them to one number. TotalMemory asks the system for
 * the physical size and the address-space limit, and cgroupMemoryLimit for the third: it detects
 * the mounted hierarchy, finds the process's directory through its membership file and parses the
 * limit file there. Failures on that route come back as errors, which usableMemory treats as
 * having no cgroup limit.
 */
#include "mmap/total_memory.h"

#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/format.h"

namespace ostrim::mmap {
namespace {

namespace fs = std::filesystem;

enum class Mode { Unavailable, Legacy, Hybrid, Unified };

bool isCgroup2(const fs::path& dir) {
  struct statfs st {};
  if (::statfs(dir.c_str(), &st) == 0 && st.f_type == CGROUP2_SUPER_MAGIC) return true;
  // The controllers file is a second sign of cgroup2, which also lets an ordinary directory laid
  // out like one be recognised. The error code overload keeps a failed lookup from throwing and
  // makes it count as absent.
  std::error_code ec;
  return fs::exists(dir / "cgroup.controllers", ec);
}

Mode cgroupMode(const fs::path& root) {
  std::error_code ec;
  if (isCgroup2(root)) return Mode::Unified;
  // Must come before the memory directory test: a hybrid system can have both directories and
  // would otherwise be taken for Legacy.
  if (fs::exists(root / "unified", ec) && isCgroup2(root / "unified")) return Mode::Hybrid;
  if (fs::is_directory(root / "memory", ec)) return Mode::Legacy;
  return Mode::Unavailable;
}

Result<std::string> readFile(const fs::path& p) {
  std::ifstream in(p);
  if (!in) return std::unexpected(Errorf("open %s: no such file or directory", p.string()));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

// Accepts a whole decimal number or "max", which becomes the largest 64-bit value and so never
// lowers a total. Empty text, a value that overflows and trailing characters, as in "12k", are
// errors; the kernel's final newline is trimmed first because the number must reach the end of the
// text.
Result<std::uint64_t> parseLimit(std::string_view text) {
  text = trim(text);
  if (text == "max") return std::numeric_limits<std::uint64_t>::max();
  std::uint64_t v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    return std::unexpected(Errorf("invalid memory limit %q", text));
  }
  return v;
}

// The cgroup path of the controller named `controller` ("" for the unified hierarchy).
Result<std::string> membershipPath(const CgroupSource& source, std::string_view controller) {
  // The membership file of the source is read just for pid 0; another pid is looked up under
  // /proc.
  const std::string file = source.pid == 0 ? source.membership
                                           : Sprintf("/proc/%d/cgroup", source.pid);
  auto text = readFile(file);
  if (!text) return std::unexpected(text.error());
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    // A line has the form id:controllers:path. In "4:cpu,memory:/a" the colons are at 1 and 12,
    // giving "cpu,memory" and "/a"; further colons stay in the path. With no colon at all, first +
    // 1 wraps to 0, the second search fails too and the line is skipped.
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controller.empty()) {
      // The unified hierarchy is the line with id 0 and an empty controller list, such as "0::/a".
      if (line.compare(0, first, "0") == 0 && controllers.empty()) return path;
      continue;
    }
    std::size_t i = 0;
    // Compares whole names between commas, so "memory" is not found inside a longer controller
    // name.
    while (i <= controllers.size()) {
      const auto comma = controllers.find(',', i);
      const auto name = controllers.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
      if (name == controller) return path;
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    }
  }
  return std::unexpected(Errorf("cgroup path for %q not found", controller));
}

Result<std::uint64_t> legacyLimit(const CgroupSource& source) {
  const long pid = source.pid == 0 ? static_cast<long>(::getpid()) : source.pid;
  std::string path = "/";
  // Process 1 is given the hierarchy's root without reading its membership; other processes need a
  // "memory" entry.
  if (pid != 1) {
    auto p = membershipPath(source, "memory");
    if (!p) return std::unexpected(Errorf("failed to load cgroup1 for process: %w", p.error()));
    path = *p;
  }
  // The membership path starts with a slash, and joining an absolute path would discard everything
  // before it. relative_path drops the slash, so "/a" becomes memory/a under the root.
  const fs::path dir = fs::path(source.root) / "memory" / fs::path(path).relative_path();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return std::unexpected(Errorf("failed to load cgroup1 for process: %w",
                                  NewError(Sprintf("cgroup path %s does not exist", dir.string()))));
  }
  if (!fs::exists(dir / "memory.limit_in_bytes", ec)) {
    return std::unexpected(NewError("cgroup1 memory stats are nil; aborting"));
  }
  auto text = readFile(dir / "memory.limit_in_bytes");
  if (!text) return std::unexpected(Errorf("failed to load memory cgroup1 stats: %w", text.error()));
  auto limit = parseLimit(*text);
  if (!limit) return std::unexpected(Errorf("failed to load memory cgroup1 stats: %w", limit.error()));
  return limit;
}

Result<std::uint64_t> unifiedLimit(const CgroupSource& source) {
  const long pid = source.pid == 0 ? static_cast<long>(::getpid()) : source.pid;
  auto path = membershipPath(source, "");
  if (!path) {
    return std::unexpected(Errorf("failed to load cgroup2 path for process pid %d: %w", pid, path.error()));
  }
  // Unlike the legacy layout, there is no directory per controller, so the path joins straight
  // onto the root, again without its leading slash.
  const fs::path dir = fs::path(source.root) / fs::path(*path).relative_path();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return std::unexpected(Errorf("failed to load cgroup2 for process: %w",
                                  NewError(Sprintf("cgroup path %s does not exist", dir.string()))));
  }
  // The kernel gives the root cgroup no memory.max, so a process whose path is "/" there ends with
  // this error.
  if (!fs::exists(dir / "memory.max", ec)) {
    return std::unexpected(NewError("cgroup2 memory stats are nil; aborting"));
  }
  auto text = readFile(dir / "memory.max");
  if (!text) return std::unexpected(Errorf("failed to load cgroup2 memory stats: %w", text.error()));
  auto limit = parseLimit(*text);
  if (!limit) return std::unexpected(Errorf("failed to load cgroup2 memory stats: %w", limit.error()));
  return limit;
}

}  // namespace

Result<std::uint64_t> cgroupMemoryLimit(const CgroupSource& source) {
  switch (cgroupMode(source.root)) {
    case Mode::Legacy: return legacyLimit(source);
    case Mode::Unified: return unifiedLimit(source);
    // Both Hybrid and Unavailable end here.
    default: return std::unexpected(NewError("cgroups not supported in this environment"));
  }
}

std::uint64_t usableMemory(std::uint64_t physical, const Result<std::uint64_t>& cgroupLimit,
                           std::uint64_t softLimit) {
  std::uint64_t total = physical;
  // A limit of 0 is ignored here and below. With 8 GiB physical, a 2 GiB cgroup limit and a 4 GiB
  // soft limit, total drops to 2 GiB and the soft limit no longer matters.
  if (cgroupLimit && *cgroupLimit > 0 && *cgroupLimit < total) total = *cgroupLimit;
  if (softLimit > 0 && softLimit < total) return softLimit;
  return total;
}

std::uint64_t TotalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure; the test keeps that from turning into a huge unsigned product.
  const std::uint64_t physical =
      pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
  // The largest signed value stands for no soft limit, and stays when getrlimit fails or reports
  // RLIM_INFINITY.
  std::uint64_t soft = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  rlimit rl{};
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) soft = rl.rlim_cur;
  return usableMemory(physical, cgroupMemoryLimit(), soft);
}

}  // namespace ostrim::mmap
