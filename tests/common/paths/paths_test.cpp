/*
 * Checks how the default data directory is derived from HOME and XDG_DATA_HOME, and how paths are
 * cleaned lexically. Scoped Env objects change the process environment for one block and put it
 * back when they leave.
 */
#include "common/paths/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ostrim::common::paths {
namespace {

class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    // Copied into a string first, because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~Env() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultDataDir, FollowsHomeAndXdg) {
  {
    Env home("HOME", "/home/u");
    Env xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(DefaultDataDir(), "/home/u/.local/share/ostrim");
  }
  {
    Env home("HOME", "/home/u");
    Env xdg("XDG_DATA_HOME", "/x/");
    EXPECT_EQ(DefaultDataDir(), "/x/ostrim");
  }
  {
    Env home("HOME", "/home/u//");
    // An empty XDG_DATA_HOME counts as unset, and the doubled slash after HOME collapses.
    Env xdg("XDG_DATA_HOME", "");
    EXPECT_EQ(DefaultDataDir(), "/home/u/.local/share/ostrim");
  }
}

TEST(Clean, MatchesLexicalRules) {
  // In "a/../.." the first ".." cancels "a" and the second has nothing left to cancel, so it
  // stays.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},          {"/", "/"},           {"a//b/./c/", "a/b/c"}, {"/../a", "/a"},
      {"a/../..", ".."},  {"a/b/../../c", "c"}, {"./", "."},            {"/x/./ostrim", "/x/ostrim"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace ostrim::common::paths
