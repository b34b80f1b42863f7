/*
 * Serves NAT-PMP requests from one background thread, so that a test can drive a real client over
 * UDP. The constructor binds the socket, learns its port and starts run(), which parses each
 * datagram, records it under the mutex and queues the answer until its delay has passed. Tests
 * read the record through requests(), which copies it under the same mutex. The destructor raises
 * the stop flag, joins the thread and then closes the socket.
 */
#include "fake_natpmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>

namespace ostrim::p2p::nat::testing {

namespace {

// Network byte order, high byte first: 5351 (0x14E7) is appended as 14 E7.
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v >> 16));
  put16(b, static_cast<std::uint16_t>(v));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t get32(const std::uint8_t* p) {
  return (std::uint32_t{get16(p)} << 16) | get16(p + 2);
}

}  // namespace

FakeNatPmp::FakeNatPmp(FakeNatPmpOptions options) : options_(std::move(options)) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(options_.port));
  inet_pton(AF_INET, options_.host.c_str(), &sa.sin_addr);
  socklen_t len = sizeof sa;
  // With port 0 the kernel picks the port at bind time, so getsockname() has to read it back into
  // sa.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { run(); });
}

FakeNatPmp::~FakeNatPmp() {
  stop_ = true;
  // The join comes before close() because run() may still be polling fd_. After a failed setup no
  // thread was started and joinable() is false.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::vector<NatPmpRequest> FakeNatPmp::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeNatPmp::run() {
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::vector<std::uint8_t> answer;
    sockaddr_in to;
  };
  std::deque<Pending> pending;
  std::uint8_t buf[64];
  while (!stop_) {
    const auto now = std::chrono::steady_clock::now();
    // All answers share one delay, so the queue is already in due order and looking at the front
    // is enough.
    while (!pending.empty() && pending.front().due <= now) {
      const Pending& p = pending.front();
      ::sendto(fd_, p.answer.data(), p.answer.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
      pending.pop_front();
    }
    pollfd pfd{fd_, POLLIN, 0};
    // The short timeout lets the loop come back to due answers and the stop flag when no datagram
    // arrives.
    if (::poll(&pfd, 1, 10) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 2 || buf[0] != 0) continue;
    NatPmpRequest req;
    req.opcode = buf[1];
    // An answer carries the request's opcode plus 128, so a TCP mapping request (2) is answered
    // with 130.
    std::vector<std::uint8_t> answer{0, static_cast<std::uint8_t>(128 + req.opcode)};
    put16(answer, options_.resultCode);
    const auto epoch = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count());
    put32(answer, epoch);
    if (req.opcode == 0 && n == 2) {
      answer.insert(answer.end(), options_.externalIP.begin(), options_.externalIP.end());
    } else if ((req.opcode == 1 || req.opcode == 2) && n == 12) {
      req.internalPort = get16(buf + 4);
      req.externalPort = get16(buf + 6);
      req.lifetime = get32(buf + 8);
      put16(answer, req.internalPort);
      // Grants the requested port, or the internal one when none was asked for.
      put16(answer, req.lifetime == 0 ? 0 : (req.externalPort ? req.externalPort : req.internalPort));
      put32(answer, req.lifetime);
    } else {
      // An unknown opcode or a wrong length is neither recorded nor answered.
      continue;
    }
    {
      // Recorded before the answer is queued, so a client that has its answer finds its request in
      // requests().
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    pending.push_back(Pending{std::chrono::steady_clock::now() + options_.delay, std::move(answer), from});
  }
}

}  // namespace ostrim::p2p::nat::testing
