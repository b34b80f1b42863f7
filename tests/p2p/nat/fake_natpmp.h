/*
 * Holds the settings a test chooses beforehand, the parsed form of a request, and the server that
 * owns the socket and its thread. A test constructs the server, checks ok(), points its client at
 * port() and reads requests() afterwards.
 */
#pragma once
// A fake NAT-PMP gateway (RFC 6886) on a loopback UDP port.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrim::p2p::nat::testing {

struct FakeNatPmpOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::array<std::uint8_t, 4> externalIP{198, 51, 100, 23};
  std::uint16_t resultCode = 0;  // sent in every answer
  std::chrono::milliseconds delay{0};  // before each answer
};

// Ports and lifetime stay 0 for opcode 0, whose request has no such fields.
struct NatPmpRequest {
  std::uint8_t opcode = 0;
  std::uint16_t internalPort = 0;
  std::uint16_t externalPort = 0;
  std::uint32_t lifetime = 0;
};

class FakeNatPmp {
 public:
  explicit FakeNatPmp(FakeNatPmpOptions options = {});
  ~FakeNatPmp();
  FakeNatPmp(const FakeNatPmp&) = delete;
  FakeNatPmp& operator=(const FakeNatPmp&) = delete;

  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }
  std::vector<NatPmpRequest> requests() const;

 private:
  void run();

  const FakeNatPmpOptions options_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards requests_, which the thread appends to while a test may be reading.
  mutable std::mutex mu_;
  std::vector<NatPmpRequest> requests_;
  // Zero point of the epoch seconds sent in each answer.
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace ostrim::p2p::nat::testing
