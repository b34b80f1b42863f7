/*
 * Checks the text form of nanosecond durations in both directions. durationString and
 * parseDuration are each held to a table, some written texts are read back, and malformed or
 * overflowing texts must give exact error messages.
 */
#include "cmd/utils/duration.h"

#include <gtest/gtest.h>

namespace ostrim::cmd::utils {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(Duration, String) {
  struct Case {
    nanoseconds d;
    const char* want;
  };
  // Below one second the text has a single unit, ns, µs or ms. From one second up it uses h, m and
  // s and keeps the zero parts after the largest, so 90min is "1h30m0s". INT64_MIN has a magnitude
  // one above INT64_MAX, so plain negation before printing would overflow.
  const Case cases[] = {
      {0s, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1us, "1\xC2\xB5s"},
      {1500ns, "1.5\xC2\xB5s"},
      {100ms, "100ms"},
      {1500us, "1.5ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {3s, "3s"},
      {15s, "15s"},
      {60s, "1m0s"},
      {90min, "1h30m0s"},
      {3h, "3h0m0s"},
      {3h + 1ns, "3h0m0.000000001s"},
      {-1s, "-1s"},
      {-1ns, "-1ns"},
      {nanoseconds(INT64_MAX), "2562047h47m16.854775807s"},
      {nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) EXPECT_EQ(durationString(c.d), c.want) << c.d.count();
}

TEST(Duration, Parse) {
  struct Case {
    const char* text;
    nanoseconds want;
  };
  // Only zero may stand without a unit. The micro unit is accepted as "us", with the micro sign
  // (C2 B5) and with the Greek mu (CE BC). The two 64-bit limits must parse exactly, including the
  // negative one, whose magnitude does not fit a positive int64.
  const Case cases[] = {
      {"0", 0s},
      {"-0", 0s},
      {"0s", 0s},
      {"3h", 3h},
      {"3h0m0s", 3h},
      {"1h30m", 90min},
      {"1.5s", 1500ms},
      {".5s", 500ms},
      {"1.s", 1s},
      {"-1.5s", -1500ms},
      {"+2m", 2min},
      {"100ms", 100ms},
      {"10us", 10us},
      {"10\xC2\xB5s", 10us},
      {"10\xCE\xBCs", 10us},
      {"7ns", 7ns},
      {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns},
      {"9223372036854775807ns", nanoseconds(INT64_MAX)},
      {"-9223372036854775808ns", nanoseconds(INT64_MIN)},
      {"0.000000001s", 1ns},
  };
  for (const Case& c : cases) {
    Result<nanoseconds> got = parseDuration(c.text);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a good result.
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // Every text durationString writes reads back.
  for (const nanoseconds d : {nanoseconds(1ns), nanoseconds(1500ns), nanoseconds(1500ms),
                             nanoseconds(3h + 1ns), nanoseconds(-90min)}) {
    EXPECT_EQ(parseDuration(durationString(d)).value(), d) << durationString(d);
  }
}

TEST(Duration, ParseErrors) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The messages quote the whole input, and an unknown unit is quoted up to the end of its text,
  // space included. The last three texts are well formed but too large: the limit lies at
  // 2562047h47m16.854775807s, so 2562047h48m is just past it.
  const Case cases[] = {
      {"", R"(time: invalid duration "")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1", R"(time: missing unit in duration "1")"},
      {"1h2", R"(time: missing unit in duration "1h2")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"1 s", R"(time: unknown unit " s" in duration "1 s")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"2562048h", R"(time: invalid duration "2562048h")"},
      {"2562047h48m", R"(time: invalid duration "2562047h48m")"},
  };
  for (const Case& c : cases) {
    Result<nanoseconds> got = parseDuration(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

}  // namespace
}  // namespace ostrim::cmd::utils
