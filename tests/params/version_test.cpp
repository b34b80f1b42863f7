/*
 * Pins the version text and the rule for appending a commit hash.
 */
#include "params/version.h"

#include <gtest/gtest.h>

namespace ostrim::params {
namespace {

TEST(VersionTest, TextHasTwoDigitMinor) { EXPECT_EQ(Version(), "2.60.0"); }

TEST(VersionTest, CommitSuffixNeedsEightCharacters) {
  struct Case {
    std::string_view commit;
    std::string_view want;
  };
  // Seven characters add no suffix, eight are kept whole, and sixteen are cut to the first eight.
  const Case cases[] = {
      {"", "2.60.0"},
      {"0123456", "2.60.0"},
      {"01234567", "2.60.0-01234567"},
      {"0123456789abcdef", "2.60.0-01234567"},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionWithCommit(c.commit), c.want) << c.commit;
}

}  // namespace
}  // namespace ostrim::params
