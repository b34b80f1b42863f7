#pragma once
// Announce tokens: a keyed hash of the querier's IP under a secret that changes every rotation
// period, the previous secret still accepted. Nothing is stored per querier, so a flood of
// get_peers costs no memory.

#include <array>
#include <chrono>
#include <string>

#include "torrent/dht/krpc.h"

namespace torrent::dht {

class Tokens {
 public:
  using Clock = std::chrono::steady_clock;
  Tokens(Clock::duration rotation, Clock::time_point now);
  std::string Make(const net::IP& ip, Clock::time_point now);
  bool Valid(std::string_view token, const net::IP& ip, Clock::time_point now);

 private:
  void rotate(Clock::time_point now);
  std::string hash(const std::array<std::uint8_t, 16>& secret, const net::IP& ip) const;

  Clock::duration rotation_;
  Clock::time_point rotated_;
  std::array<std::uint8_t, 16> current_{};
  std::array<std::uint8_t, 16> previous_{};
};

}  // namespace torrent::dht
