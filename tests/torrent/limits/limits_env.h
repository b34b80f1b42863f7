#pragma once
// The long form of the load tests: OSTRIM_LIMITS_SECONDS holds the load for that many seconds
// and prints what the process holds every few seconds; unset, the load lasts as long as the
// checks need.

#include <chrono>
#include <cstdlib>
#include <string>

namespace torrent::testing {

inline std::chrono::seconds sustainedLoad() {
  const char* v = std::getenv("OSTRIM_LIMITS_SECONDS");
  return std::chrono::seconds(v ? std::atoi(v) : 0);
}

}  // namespace torrent::testing
