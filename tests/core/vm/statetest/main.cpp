// statetest [--fork NAME] [--json] PATH...: runs the state tests of the files and folders given
// (folders recursively, *.json files), prints one line per failing case and a total.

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
  // The message goes to stderr so that standard output carries results only; main returns this 2
  // as its exit code, apart from the 1 that stands for failed cases.
  std::fputs("usage: statetest [--fork NAME] [--json] PATH...\n", stderr);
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
      // A path that is not a directory is kept whatever its extension, even when it does not
      // exist: RunStateTestFile turns an unreadable file into a failed result.
      files.emplace_back(p);
    }
  }
  // Directory iteration has no fixed order, so sorting keeps the output comparable between runs.
  std::sort(files.begin(), files.end());
  return files;
}

std::string where(const StateCaseResult& r) {
  // Here d, g and v are positions in the transaction's data, gasLimit and value lists, not
  // amounts.
  return r.name + " " + r.fork + " d=" + std::to_string(r.data) + " g=" + std::to_string(r.gas) +
         " v=" + std::to_string(r.value);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> fork;
  bool asJson = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fork") {
      // The increment consumes the option's value; a trailing --fork has none and ends in the
      // usage message.
      if (++i == argc) return usage();
      fork = argv[i];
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

  std::size_t passed = 0, failed = 0;
  for (const fs::path& file : collect(paths)) {
    for (const StateCaseResult& r : ostrim::vm::testing::RunStateTestFile(file, fork)) {
      (r.passed ? passed : failed)++;
      if (asJson) {
        // With --json a line is written for passing cases too, whereas the text form prints
        // failures only.
        const nlohmann::json line = {{"file", r.file}, {"name", r.name}, {"fork", r.fork},
                                     {"indexes", {{"data", r.data}, {"gas", r.gas}, {"value", r.value}}},
                                     {"pass", r.passed}, {"stateRoot", r.root}, {"error", r.what}};
        std::printf("%s\n", line.dump().c_str());
      } else if (!r.passed) {
        std::printf("FAIL %s: %s (%s)\n", where(r).c_str(), r.what.c_str(), r.file.c_str());
      }
    }
  }
  // The total is plain text in both modes, so the last line of --json output is not a JSON object.
  std::printf("%zu passed, %zu failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
