/*
 * Checks how the DECOMPRESS_CONDENSITY environment variable is parsed and applied at start-up, and
 * checks the table of bit width multiples. condensityFromEnv takes the raw text and returns its
 * result, so it is called directly. init() changes process-wide state and may end the process, so
 * it runs in death test children, which are judged by exit status and error output.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "seg/seg.h"

namespace ostrim::seg {
namespace {

using testing::ExitedWithCode;

// The trailing space belongs to the message, which the tests compare exactly.
constexpr const char* kRangeMessage =
    "DECOMPRESS_CONDENSITY: only numbers in range 3-9 are acceptable ";

TEST(CondensityFromEnv, UnsetOrEmptyKeepsTheDefault) {
  // The cast gives both list elements the type const char*; a bare nullptr beside a string literal
  // would leave the list without a common type to deduce.
  for (const char* raw : {static_cast<const char*>(nullptr), ""}) {
    const auto r = condensityFromEnv(raw);
    // The outer result says whether the text was acceptable, the inner optional whether it set a
    // value at all.
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
  }
}

TEST(CondensityFromEnv, AcceptsThreeToNine) {
  const std::pair<const char*, int> cases[] = {{"3", 3}, {"9", 9}, {"+5", 5}, {"007", 7}};
  for (const auto& [raw, want] : cases) {
    const auto r = condensityFromEnv(raw);
    ASSERT_TRUE(r.has_value()) << raw;
    // The fallback -1 makes an accepted but unset value fail the comparison instead of reading an
    // empty optional.
    EXPECT_EQ(r->value_or(-1), want) << raw;
  }
}

TEST(CondensityFromEnv, RejectsOtherValuesWithTheirMessages) {
  // Parsing comes before the 3-9 check, and the two limits differ. 9223372036854775807 still fits
  // 64 bits and gets the 3-9 message, while one more fails in parsing with "value out of range".
  const std::pair<const char*, std::string> cases[] = {
      {"2", kRangeMessage},
      {"10", kRangeMessage},
      {"-1", kRangeMessage},
      {"-0", kRangeMessage},
      {"x", "strconv.Atoi: parsing \"x\": invalid syntax"},
      {" 5", "strconv.Atoi: parsing \" 5\": invalid syntax"},
      {"5 ", "strconv.Atoi: parsing \"5 \": invalid syntax"},
      {"+", "strconv.Atoi: parsing \"+\": invalid syntax"},
      {"0x5", "strconv.Atoi: parsing \"0x5\": invalid syntax"},
      {"5_0", "strconv.Atoi: parsing \"5_0\": invalid syntax"},
      {"9223372036854775807", kRangeMessage},
      {"9223372036854775808", "strconv.Atoi: parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775808", kRangeMessage},
      {"-9223372036854775809",
       "strconv.Atoi: parsing \"-9223372036854775809\": value out of range"},
      {"99999999999999999999999", "strconv.Atoi: parsing \"99999999999999999999999\": value out of range"},
  };
  for (const auto& [raw, want] : cases) {
    const auto r = condensityFromEnv(raw);
    ASSERT_FALSE(r.has_value()) << raw;
    EXPECT_EQ(r.error().message(), want) << raw;
  }
}

// The switch is read once per process, so each case runs init() in a child of its own. The child
// reports what it saw through its exit status: 0 when the value and the standard-output echo are
// as expected.
int childInit(const char* value, int wantBits, const std::string& wantEcho) {
  if (value) {
    setenv("DECOMPRESS_CONDENSITY", value, 1);
  } else {
    unsetenv("DECOMPRESS_CONDENSITY");
  }
  // mkstemp writes the generated name over the X characters, so this has to be a writable array.
  char path[] = "/tmp/condensity_echo_XXXXXX";
  const int fd = mkstemp(path);
  // Each failure has its own status, 10 to 13, so the death test output tells which step went
  // wrong.
  if (fd < 0) return 10;
  // Text still buffered from before must leave now, or it would land in the file and count as
  // echo.
  std::fflush(stdout);
  if (dup2(fd, STDOUT_FILENO) < 0) return 11;
  init();
  init();  // a second call neither reads nor echoes again
  std::fflush(stdout);
  std::string echoed(256, '\0');
  // pread reads from offset 0 without moving the file offset, which descriptor and standard output
  // share after dup2 and which now stands behind the echo.
  const ssize_t n = pread(fd, echoed.data(), echoed.size(), 0);
  unlink(path);
  echoed.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  if (condensityBits() != wantBits) return 12;
  if (echoed != wantEcho) return 13;
  return 0;
}

TEST(CondensityInitDeathTest, AcceptedValuesAreTakenAndEchoed) {
  // _Exit turns the returned code into the child's status without running exit handlers.
  EXPECT_EXIT(std::_Exit(childInit(nullptr, 9, "")), ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(childInit("", 9, "")), ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(childInit("3", 3, "set DECOMPRESS_CONDENSITY to 3\n")), ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(childInit("9", 9, "set DECOMPRESS_CONDENSITY to 9\n")), ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(childInit("+5", 5, "set DECOMPRESS_CONDENSITY to 5\n")), ExitedWithCode(0), "");
}

TEST(CondensityInitDeathTest, RejectedValuesStopStartUpWithStatusTwo) {
  for (const char* bad : {"2", "10", "-1"}) {
    // The extra parentheses keep the comma expression one macro argument. The variable is set in
    // the child only, so the parent's environment stays unchanged.
    EXPECT_EXIT((setenv("DECOMPRESS_CONDENSITY", bad, 1), init()), ExitedWithCode(2),
                "^DECOMPRESS_CONDENSITY: only numbers in range 3-9 are acceptable \n$")
        << bad;
  }
  EXPECT_EXIT((setenv("DECOMPRESS_CONDENSITY", "a", 1), init()), ExitedWithCode(2),
              "^strconv.Atoi: parsing \"a\": invalid syntax\n$");
}

// The index is the bit width: entry w holds the multiples of 2^w below 512 for w from 1 to 8.
// Width 7 gives 128, 256 and 384; width 1 gives 2 to 510, which is 255 values. Entries 0 and 9
// stay empty.
TEST(BitWidthMultiples, MultiplesOfEachWidthBelow512) {
  const auto& m = bitWidthMultiples();
  ASSERT_EQ(m.size(), 10u);
  EXPECT_TRUE(m[0].empty());
  EXPECT_TRUE(m[9].empty());
  EXPECT_THAT(m[7], testing::ElementsAre(128, 256, 384));
  EXPECT_THAT(m[8], testing::ElementsAre(256));
  ASSERT_EQ(m[1].size(), 255u);
  EXPECT_EQ(m[1].front(), 2);
  EXPECT_EQ(m[1].back(), 510);
}

}  // namespace
}  // namespace ostrim::seg
