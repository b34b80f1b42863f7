#pragma once
// What the load tests share: bounded polls, and the long form. OSTRIM_LIMITS_SECONDS holds the
// load for that many seconds and prints what the process holds every few seconds; unset, the
// load lasts as long as the checks need.

#include <chrono>
#include <cstdlib>
#include <thread>

namespace torrent::testing {

inline std::chrono::seconds sustainedLoad() {
  const char* v = std::getenv("OSTRIM_LIMITS_SECONDS");
  return std::chrono::seconds(v ? std::atoi(v) : 0);
}

// Polls cond until it holds (true) or limit passes (false).
template <class F>
bool eventually(std::chrono::steady_clock::duration limit, const F& cond) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace torrent::testing
