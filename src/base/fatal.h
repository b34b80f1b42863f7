#pragma once
// Ends the process for faults no well-formed input can reach (malformed built-in data, a malformed
// environment switch at start, a library callback reporting misuse).

#include <string_view>

#include "base/format.h"

namespace ostrim {

// Writes msg and a newline to standard error and exits with status 2, without running exit
// handlers: nothing that start-up half-built may be touched again.
[[noreturn]] void fatal(std::string_view msg);

template <class... A>
[[noreturn]] void fatalf(std::string_view format, const A&... args) {
  fatal(Sprintf(format, args...));
}

}  // namespace ostrim
