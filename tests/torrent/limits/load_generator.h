#pragma once
// Many peers at once against one client, from one thread: each slot is a TCP connection from a
// loopback address of its own (127.77.x.y, so that penalties the client gives one slot reach no
// other) that handshakes for a torrent and then behaves as its kind says, opening again whenever
// the client closes it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "torrent/types/infohash/infohash.h"

namespace torrent::testing {

enum class LoadKind {
  Requester,   // interested, and keeps blocks requested once unchoked
  Idle,        // handshakes, then only keeps the connection alive
  Garbage,     // sends bytes that are no handshake of any kind
  BadMessage,  // handshakes, then sends a message longer than any peer may send
  Churn,       // closes as soon as the client's handshake arrives, and opens again
};

struct LoadOptions {
  std::uint16_t port = 0;
  infohash::T infoHash{};
  int numPieces = 1;
  std::int64_t pieceLength = 1;
  std::int64_t length = 1;
  std::vector<LoadKind> slots;
  int requestsInFlight = 4;
};

struct LoadCounts {
  std::int64_t connects = 0;
  std::int64_t handshakes = 0;  // the client's handshake arrived
  std::int64_t closedByClient = 0;
  std::int64_t blocks = 0;
  std::int64_t bytes = 0;
  // From the connect to the client's handshake, at worst.
  std::chrono::steady_clock::duration slowestHandshake{};
};

class LoadGenerator {
 public:
  explicit LoadGenerator(LoadOptions opts);
  ~LoadGenerator();
  LoadGenerator(const LoadGenerator&) = delete;
  LoadGenerator& operator=(const LoadGenerator&) = delete;

  // Stops the driver and closes every connection; the counts stay readable.
  void Stop();
  LoadCounts Counts() const;
  // Slots of kind whose connection is open and handshaken now.
  int Handshaken(LoadKind kind) const;
  // Connections of slots of kind the client closed.
  std::int64_t ClosedByClient(LoadKind kind) const;

 private:
  struct Slot;
  void drive();

  LoadOptions opts_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> connects_{0}, handshakes_{0}, closedByClient_{0}, blocks_{0}, bytes_{0};
  std::atomic<std::chrono::steady_clock::rep> slowestHandshake_{0};
  std::vector<std::atomic<int>> handshakenByKind_;
  std::vector<std::atomic<std::int64_t>> closedByKind_;
  std::thread driver_;
};

std::string String(LoadKind k);

}  // namespace torrent::testing
