/*
 * Gives file tests a private directory and small helpers to fill and inspect it. The directory
 * lives as long as its object, and the read and write helpers take full paths, which the slash
 * operator builds.
 */
#pragma once
// A fresh directory under /tmp, removed with its contents at the end of the test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ostrim::logging::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = "/tmp/ostrim-logging-XXXXXX";
    // mkdtemp writes the final name into the string; on failure path_ stays empty.
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    // The error goes into ec instead of being thrown, as an exception leaving a destructor would
    // end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // The names of the directory's entries, sorted.
  std::vector<std::string> names(const std::string& sub = "") const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? path_ : *this / sub)) {
      out.push_back(e.path().filename().string());
    }
    // Directory iteration has no defined order, so tests can compare whole lists only after
    // sorting.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

}  // namespace ostrim::logging::testing
