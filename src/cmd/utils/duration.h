#pragma once
// Durations in the text form the node's flags use: "3h0m0s", "1.5s", "100ms", "0s".

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::cmd::utils {

// Hours, minutes and seconds with a decimal fraction for one second and above ("1h2m3.5s");
// below one second a single unit among "ms", "µs" and "ns" ("1.5ms"); "0s" for zero.
std::string durationString(std::chrono::nanoseconds d);

// An optional sign, then one or more decimal numbers (with optional fraction) each followed by
// a unit among "ns", "us", "µs", "ms", "s", "m" and "h" ("1h30m", "-1.5s"); "0" alone is zero.
// Errors: `time: invalid duration "x"`, `time: missing unit in duration "1"`,
// `time: unknown unit "d" in duration "1d"`.
Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

}  // namespace ostrim::cmd::utils
