#pragma once
// Penalties for sources whose incoming handshakes fail. A single failure, or a few spread over
// time, bars nobody: every address keeps a failure count that leaks away, one failure per
// `leakEvery`, and is barred for `barFor` once the count reaches `barAfter`. So one garbage
// connection, or a peer still announcing an old swarm, cannot shut its neighbours out, while an
// address that keeps failing its handshakes is refused for a few minutes.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace torrent {

class AcceptLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int barAfter = 4;
  static constexpr Clock::duration leakEvery = std::chrono::seconds(15);
  static constexpr Clock::duration barFor = std::chrono::minutes(2);
  // Addresses tracked at once; past it, addresses whose count and bar are both gone make room,
  // and a new address finding none is not tracked.
  static constexpr std::size_t maxEntries = 4096;

  void onBad(const std::string& key, Clock::time_point now);
  bool barred(const std::string& key, Clock::time_point now) const;
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point leakedAt;  // when failures last lost one, or were first counted
    Clock::time_point barredUntil;
  };
  // The entry's failures once those due to leak by now are gone.
  static int leaked(const Entry& e, Clock::time_point now);
  void prune(Clock::time_point now);

  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace torrent
