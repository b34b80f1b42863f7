/*
 * Checks switches read from environment variables. EnvBool falls back to a default for values it
 * does not know, and init() reads a fixed group of switches once, after which the accessors report
 * them.
 */
#include "common/dbg/dbg.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ostrim::common::dbg {
namespace {

TEST(EnvBool, OnlyExactTrueOrFalseActAndAreEchoed) {
  struct Case {
    const char* value;  // nullptr: unset
    bool def;
    bool want;
    const char* echo;
  };
  // For "true" and "false" the default is the opposite, so the result can only come from the
  // variable. For the other values the result equals the default, and the empty echo shows that
  // the value was not acted on.
  const Case cases[] = {
      {"true", false, true, "[dbg] env OSTRIM_TEST_SWITCH=true\n"},
      {"false", true, false, "[dbg] env OSTRIM_TEST_SWITCH=false\n"},
      {"TRUE", false, false, ""},
      {"1", true, true, ""},
      {"yes", false, false, ""},
      {"", true, true, ""},
      {nullptr, true, true, ""},
  };
  for (const auto& c : cases) {
    if (c.value) setenv("OSTRIM_TEST_SWITCH", c.value, 1);
    else unsetenv("OSTRIM_TEST_SWITCH");
    ::testing::internal::CaptureStdout();
    const bool got = EnvBool("OSTRIM_TEST_SWITCH", c.def);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.echo) << (c.value ? c.value : "unset");
    EXPECT_EQ(got, c.want) << (c.value ? c.value : "unset");
  }
  // The environment belongs to the whole process, so the variable is removed for later tests.
  unsetenv("OSTRIM_TEST_SWITCH");
}

TEST(Init, ReadsTheSwitchesInOrderOnce) {
  // The variables must be set before the first init(), because later calls do not read them again.
  setenv("DOWNLOADER_ONLY_BLOCKS", "true", 1);
  setenv("STAGES_ONLY_BLOCKS", "false", 1);
  setenv("NO_MEMSTAT", "", 1);
  ::testing::internal::CaptureStdout();
  init();
  init();
  // Each line appears once although init() ran twice, and NO_MEMSTAT is not echoed.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[dbg] env DOWNLOADER_ONLY_BLOCKS=true\n[dbg] env STAGES_ONLY_BLOCKS=false\n");
  EXPECT_TRUE(downloaderOnlyBlocks());
  EXPECT_FALSE(stagesOnlyBlocks());
  EXPECT_FALSE(memStatEnabled());  // present, even empty
}

}  // namespace
}  // namespace ostrim::common::dbg
