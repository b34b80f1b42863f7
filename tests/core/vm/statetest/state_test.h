#pragma once
// Test tooling: runs the public state tests. Each case applies one transaction to the pre-state
// under one fork, the way the published state-test rules do, and compares the post-state root and
// the hash of the logs; a case that expects an exception must have its transaction refused.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ostrim::vm::testing {

struct StateCaseResult {
  std::string file{};
  std::string name{};
  std::string fork{};
  std::size_t data = 0, gas = 0, value = 0;
  bool passed = false;
  // Why it failed (empty when passed).
  std::string what{};
  std::string root{};  // the computed post-state root, when the transaction ran
};

// Runs every case of one parsed test file; with forkFilter, only that fork's cases.
std::vector<StateCaseResult> RunStateTests(const std::string& file, const nlohmann::json& tests,
                                           const std::optional<std::string>& forkFilter);

// Reads and runs a file; a file that cannot be read or parsed is one failed result.
std::vector<StateCaseResult> RunStateTestFile(const std::filesystem::path& path,
                                              const std::optional<std::string>& forkFilter);

}  // namespace ostrim::vm::testing
