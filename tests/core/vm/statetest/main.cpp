// statetest [--fork NAME] [--json] [--known-failures FILE] PATH...: runs the state tests of the
// files and folders given (folders recursively, *.json files), prints one line per failing or
// skipped case and a total.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_values.h"
#include "state_test.h"

namespace {

namespace fs = std::filesystem;
using ostrim::vm::testing::StateCaseResult;

int usage() {
  std::fputs("usage: statetest [--fork NAME] [--json] [--known-failures FILE] PATH...\n", stderr);
  return 2;
}

std::vector<fs::path> collect(const std::vector<std::string>& paths) {
  std::vector<fs::path> files;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (const auto& e : fs::recursive_directory_iterator(p, ec)) {
        if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
      }
    } else {
      files.emplace_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string where(const StateCaseResult& r) {
  return r.name + " " + r.fork + " d=" + std::to_string(r.data) + " g=" + std::to_string(r.gas) +
         " v=" + std::to_string(r.value);
}

}  // namespace

int main(int argc, char** argv) {
  ostrim::vm::testing::StateTestOptions options;
  bool asJson = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fork") {
      if (++i == argc) return usage();
      options.fork = argv[i];
    } else if (arg == "--known-failures") {
      if (++i == argc) return usage();
      auto known = ostrim::vm::testing::ReadKnownFailures(argv[i]);
      if (!known) {
        std::fprintf(stderr, "statetest: %s\n", known.error().message().c_str());
        return 2;
      }
      options.knownFailures = std::move(*known);
    } else if (arg == "--json") {
      asJson = true;
    } else if (arg.starts_with("--")) {
      return usage();
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty()) return usage();
  ostrim::vm::testing::StartEvm();

  std::size_t passed = 0, failed = 0, skipped = 0;
  for (const fs::path& file : collect(paths)) {
    for (const StateCaseResult& r : ostrim::vm::testing::RunStateTestFile(file, options)) {
      (r.passed ? passed : r.skipped ? skipped : failed)++;
      if (asJson) {
        const nlohmann::json line = {{"file", r.file}, {"name", r.name}, {"fork", r.fork},
                                     {"indexes", {{"data", r.data}, {"gas", r.gas}, {"value", r.value}}},
                                     {"pass", r.passed}, {"skipped", r.skipped},
                                     {"stateRoot", r.root}, {"error", r.what}};
        std::printf("%s\n", line.dump().c_str());
      } else if (!r.passed) {
        std::printf("%s %s: %s (%s)\n", r.skipped ? "SKIP" : "FAIL", where(r).c_str(),
                    r.what.c_str(), r.file.c_str());
      }
    }
  }
  if (skipped > 0) std::printf("%zu skipped\n", skipped);
  std::printf("%zu passed, %zu failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
