#pragma once
// Test tooling: runs the public state tests. Each case applies one transaction to the pre-state
// under one fork, the way the published state-test rules do, and compares the post-state root and
// the hash of the logs; a case that expects an exception must have its transaction refused.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace ostrim::vm::testing {

struct StateCaseResult {
  std::string file{};
  std::string name{};
  std::string fork{};
  std::size_t data = 0, gas = 0, value = 0;
  bool passed = false;
  // Not judged: it needs what this build lacks, or is listed as a known failure.
  bool skipped = false;
  // Why it failed or was skipped (empty when passed).
  std::string what{};
  std::string root{};  // the computed post-state root, when the transaction ran
};

struct StateTestOptions {
  // Only this fork's cases.
  std::optional<std::string> fork;
  // Test names whose failure is known, with the reason: such a failure is a skip.
  std::map<std::string, std::string> knownFailures;
};

// Reads "NAME reason..." lines ('#' starts a comment line).
Result<std::map<std::string, std::string>> ReadKnownFailures(const std::filesystem::path& path);

// Runs every case of one parsed test file. While no precompiled contracts are installed, a
// failing case that called one is a skip.
std::vector<StateCaseResult> RunStateTests(const std::string& file, const nlohmann::json& tests,
                                           const StateTestOptions& options);

// Reads and runs a file; a file that cannot be read or parsed is one failed result.
std::vector<StateCaseResult> RunStateTestFile(const std::filesystem::path& path,
                                              const StateTestOptions& options);

}  // namespace ostrim::vm::testing
