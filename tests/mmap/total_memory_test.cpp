/*
 * Tests how the memory limit of the process's cgroup is found and combined with physical memory.
 * The fixture builds a small cgroup tree in a temporary directory and points CgroupSource at it,
 * so the unified and legacy layouts can both be tried on one machine. The last test calls
 * TotalMemory on the real system.
 */
#include "mmap/total_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace ostrim::mmap {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t GiB = 1ull << 30;

class FakeCgroup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs side by side out of each other's directories, and
    // anything left by an earlier run is removed first.
    dir_ = fs::temp_directory_path() / ("cgroup-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "root");
    source_.root = (dir_ / "root").string();
    source_.membership = (dir_ / "self-cgroup").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates the parent directories as needed and replaces the file if it exists, which lets one
  // test move through several states.
  void write(const fs::path& rel, const std::string& text) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel) << text;
  }

  fs::path dir_;
  CgroupSource source_;
};

TEST_F(FakeCgroup, UnifiedLimit) {
  write("root/cgroup.controllers", "memory pids\n");
  write("self-cgroup", "0::/user.slice/app\n");
  write("root/user.slice/app/memory.max", "2147483648\n");
  auto limit = cgroupMemoryLimit(source_);
  ASSERT_TRUE(limit) << limit.error().message();
  EXPECT_EQ(*limit, 2 * GiB);
  // The shift gives 2^63 - 1, a third bound too large to matter, so the cgroup limit decides. On
  // the next line the 1 GiB bound is the smallest of the three and wins.
  EXPECT_EQ(usableMemory(16 * GiB, limit, ~0ull >> 1), 2 * GiB);
  EXPECT_EQ(usableMemory(16 * GiB, limit, 1 * GiB), 1 * GiB);
}

TEST_F(FakeCgroup, UnifiedUnlimitedIsIgnored) {
  write("root/cgroup.controllers", "memory\n");
  write("self-cgroup", "0::/\n");
  write("root/memory.max", "max\n");
  auto limit = cgroupMemoryLimit(source_);
  ASSERT_TRUE(limit);
  // The word max is read without an error but does not restrict anything, so the physical 16 GiB
  // stand.
  EXPECT_EQ(usableMemory(16 * GiB, limit, ~0ull >> 1), 16 * GiB);
}

TEST_F(FakeCgroup, LegacyLimit) {
  // The memory controller shares its line with cpu, so the list must be split to find it. Its path
  // /job/42 is then looked up below root/memory.
  write("self-cgroup", "9:name=systemd:/\n4:cpu,memory:/job/42\n0::/\n");
  write("root/memory/job/42/memory.limit_in_bytes", "1073741824\n");
  auto limit = cgroupMemoryLimit(source_);
  ASSERT_TRUE(limit) << limit.error().message();
  EXPECT_EQ(*limit, 1 * GiB);
}

TEST_F(FakeCgroup, ErrorsKeepTheirTexts) {
  // Hybrid: a unified hierarchy mounted beside the legacy ones.
  write("root/unified/cgroup.controllers", "");
  fs::create_directories(dir_ / "root/memory");
  EXPECT_EQ(cgroupMemoryLimit(source_).error().message(), "cgroups not supported in this environment");

  fs::remove_all(dir_ / "root/unified");
  write("self-cgroup", "4:memory:/gone\n");
  // rfind with position 0 tests for a prefix, which leaves the rest of the message open. Each step
  // below repairs the previous failure and so reaches the next one: missing directory, missing
  // file, unreadable number.
  EXPECT_EQ(cgroupMemoryLimit(source_).error().message().rfind("failed to load cgroup1 for process: ", 0), 0u);

  fs::create_directories(dir_ / "root/memory/gone");
  EXPECT_EQ(cgroupMemoryLimit(source_).error().message(), "cgroup1 memory stats are nil; aborting");

  write("root/memory/gone/memory.limit_in_bytes", "lots\n");
  EXPECT_EQ(cgroupMemoryLimit(source_).error().message().rfind("failed to load memory cgroup1 stats: ", 0), 0u);
}

TEST_F(FakeCgroup, UnifiedErrors) {
  write("root/cgroup.controllers", "memory\n");
  // The unified layout needs the line that starts with 0::, and a legacy line does not stand in
  // for it.
  write("self-cgroup", "4:memory:/legacy-only\n");
  const std::string prefix = "failed to load cgroup2 path for process pid ";
  EXPECT_EQ(cgroupMemoryLimit(source_).error().message().rfind(prefix, 0), 0u);

  write("self-cgroup", "0::/app\n");
  fs::create_directories(dir_ / "root/app");
  EXPECT_EQ(cgroupMemoryLimit(source_).error().message(), "cgroup2 memory stats are nil; aborting");
}

TEST(TotalMemory, NeverZeroAndNeverAbovePhysical) {
  const std::uint64_t physical =
      static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t total = TotalMemory();
  EXPECT_GT(total, 0u);
  EXPECT_LE(total, physical);
}

}  // namespace
}  // namespace ostrim::mmap
