/*
 * Checks how a memory budget is read from environment text and put in force at start-up. The
 * parser is called directly with good and bad text, while the start-up path runs in child
 * processes that set the variable, call init and report through stderr and the exit code. A last
 * test calls init in its own process and compares the registered metric names, in order, with a
 * fixed list.
 */
#include "state/wal_budget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "metrics/metrics.h"
#include "state/metrics.h"

namespace ostrim::state {
namespace {

using testing::ExitedWithCode;

TEST(WalCollectorRam, FromEnv) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"1GB", 1ULL << 30},
      {"64MB", 64ULL << 20},
      {"512", 512},
  };
  for (const Case& c : cases) {
    // Two layers: the outer result says whether the text parsed, the inner optional whether a
    // budget was given. Unset and empty both succeed with no value.
    auto got = walCollectorRamFromEnv(c.value);
    ASSERT_TRUE(got) << (c.value ? c.value : "unset");
    EXPECT_EQ(got->has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ((*got)->Bytes(), *c.want);
    }
  }
  auto bad = walCollectorRamFromEnv("1 gigabyte");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), R"(invalid byte size "1 gigabyte": unknown unit "gigabyte")");
}

// Start-up runs once per process: each case runs in a fresh child.
class WalCollectorRamStartDeathTest : public testing::Test {
 protected:
  // The threadsafe style re-executes the test binary for the child instead of only forking.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Prints the budget in force after start-up and exits 0.
void printBudget(const char* env) {
  // The variable must be settled before init, which reads it.
  if (env) setenv(kWALCollectorRAMEnv, env, 1);
  else unsetenv(kWALCollectorRAMEnv);
  init();
  // EXPECT_EXIT matches its pattern against stderr, so the budget goes there.
  std::fprintf(stderr, "budget=%llu", static_cast<unsigned long long>(WALCollectorRAM().Bytes()));
  std::exit(0);
}

TEST_F(WalCollectorRamStartDeathTest, DefaultIs64MiB) {
  EXPECT_EQ(kDefaultWALCollectorRAM.Bytes(), 64ULL << 20);
  EXPECT_EXIT(printBudget(nullptr), ExitedWithCode(0), "^budget=67108864$");
  EXPECT_EXIT(printBudget(""), ExitedWithCode(0), "^budget=67108864$");
}

TEST_F(WalCollectorRamStartDeathTest, EnvReplacesTheDefault) {
  EXPECT_EXIT(printBudget("1GB"), ExitedWithCode(0), "^budget=1073741824$");
  // A space and a lower-case unit are accepted: 3 * 1024 = 3072.
  EXPECT_EXIT(printBudget("3 kib"), ExitedWithCode(0), "^budget=3072$");
}

TEST_F(WalCollectorRamStartDeathTest, MalformedValueEndsStartUp) {
  // The anchors span all of stderr, so a "budget=" line after the message would fail the match.
  EXPECT_EXIT(printBudget("12XB"), ExitedWithCode(2),
              R"(^invalid byte size "12XB": unknown unit "XB"
$)");
  EXPECT_EXIT(printBudget("lots"), ExitedWithCode(2), R"(^invalid byte size "lots": no digits
$)");
  EXPECT_EXIT(printBudget("99EB"), ExitedWithCode(2),
              R"(^invalid byte size "99EB": larger than 64 bits
$)");
}

TEST(Metrics, RegisteredInOrder) {
  init();
  std::vector<std::string> names;
  // Comparing whole vectors makes a missing, extra or reordered name fail.
  for (const auto& m : metrics::DefaultSet().ListMetrics()) names.push_back(m->name);
  const std::vector<std::string> want = {
      "domain_tx_processed",          "domain_block_current",
      "domain_running_merges",        "domain_running_collations",
      "domain_collate_took",          "domain_prune_took",
      "domain_prune_hist_took",       "domain_pruning_progress",
      "domain_collation_size",        "domain_collation_hist_size",
      "domain_prune_size",            "domain_build_files_took",
      "domain_step_current",          "domain_step_took",
      "domain_commitment_keys",       "domain_running_commitment",
      "domain_commitment_took",       "domain_commitment_write_took",
      "domain_commitment_updates",    "domain_commitment_updates_applied"};
  EXPECT_EQ(names, want);
  EXPECT_TRUE(Metrics().PruneSize);
}

}  // namespace
}  // namespace ostrim::state
