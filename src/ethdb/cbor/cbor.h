#pragma once
// CBOR encoding of database values, with encoder and decoder objects reused across calls so that
// their buffers are not allocated anew for every value.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "ethdb/cbor/bounded_queue.h"
#include "log/logger.h"

namespace ostrim::ethdb::cbor {

class Encoder {
 public:
  // The encoding of v; the bytes stay valid until the next call.
  std::span<const std::uint8_t> encode(const nlohmann::json& v);

 private:
  std::vector<std::uint8_t> buf_;
};

class Decoder {
 public:
  // Exactly one CBOR item; anything else is "cbor: malformed input".
  Result<nlohmann::json> decode(std::span<const std::uint8_t> data);
};

// How many idle encoders (and decoders) are kept.
inline constexpr std::size_t kPoolCapacity = 128;

// An encoder from the queue, or a new one when it is empty; give it back with returnEncoder.
std::unique_ptr<Encoder> takeEncoder();
// Keeps e for reuse unless the queue is full.
void returnEncoder(std::unique_ptr<Encoder> e);
std::unique_ptr<Decoder> takeDecoder();
void returnDecoder(std::unique_ptr<Decoder> d);

// The queues of idle objects (empty at start).
BoundedQueue<std::unique_ptr<Encoder>>& encoderQueue();
BoundedQueue<std::unique_ptr<Decoder>>& decoderQueue();

// The package's logger: the root's child with "package", "cbor".
const log::LoggerPtr& logger();

// Makes the logger (after log::init()) and the two queues. Idempotent.
void init();

}  // namespace ostrim::ethdb::cbor
