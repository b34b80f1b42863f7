#pragma once
// Throttles an incoming byte stream (a peer connection, a web-seed body) to a token bucket: each
// read takes at most a burst and then waits until the bucket has paid for what was read.

#include <chrono>
#include <memory>

#include "torrent/io/io.h"
#include "torrent/rate/rate.h"

namespace torrent {

class rateLimitedReader final : public io::Reader {
 public:
  rateLimitedReader(std::shared_ptr<rate::Limiter> l, io::Reader& r) : l(std::move(l)), r(r) {}

  io::IoResult Read(std::span<std::uint8_t> buf) override;

  std::shared_ptr<rate::Limiter> l;
  io::Reader& r;
  std::chrono::steady_clock::time_point lastRead;
};

}  // namespace torrent
