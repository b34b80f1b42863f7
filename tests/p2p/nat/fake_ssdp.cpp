/*
 * Answers SSDP searches over UDP from a background thread. For each M-SEARCH datagram, run()
 * extracts the ST header, records it under the mutex and sends one answer per entry with that
 * target. The entries are set before the thread starts and not changed afterwards, so they are
 * read without the lock.
 */
#include "fake_ssdp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "base/format.h"

namespace ostrim::p2p::nat::testing {

FakeSsdp::FakeSsdp(std::vector<SsdpEntry> entries, std::string host)
    : entries_(std::move(entries)), host_(std::move(host)) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, host_.c_str(), &sa.sin_addr);
  socklen_t len = sizeof sa;
  // The port in sa is still 0, so the kernel assigns one and getsockname() reports it.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { run(); });
}

FakeSsdp::~FakeSsdp() {
  stop_ = true;
  // run() uses fd_, so the thread has to end before the socket is closed.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string FakeSsdp::address() const { return Sprintf("%s:%d", host_, port_); }

std::vector<std::string> FakeSsdp::searches() const {
  std::lock_guard lock(mu_);
  return searches_;
}

void FakeSsdp::run() {
  std::array<char, 2048> buf{};
  while (!stop_) {
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0) continue;
    const std::string_view msg(buf.data(), static_cast<std::size_t>(n));
    if (msg.substr(0, 8) != "M-SEARCH") continue;
    std::string st;
    const std::size_t pos = msg.find("\r\nST:");
    if (pos != std::string_view::npos) {
      // The value starts 5 characters on, past CR, LF and "ST:". If no line end follows, end is
      // npos, the length becomes huge and substr() stops at the end of the datagram.
      const std::size_t end = msg.find("\r\n", pos + 5);
      st = std::string(msg.substr(pos + 5, end - pos - 5));
      st.erase(0, st.find_first_not_of(' '));
    }
    {
      std::lock_guard lock(mu_);
      // A search without an ST header is recorded too, as an empty string.
      searches_.push_back(st);
    }
    for (const SsdpEntry& e : entries_) {
      if (e.st != st && st != "ssdp:all") continue;
      const std::string answer = Sprintf(
          "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: %s\r\n"
          "USN: uuid:fa4e0000-0000-0000-0000-000000000003::%s\r\nEXT:\r\n"
          "SERVER: Linux/6.1 UPnP/1.1 FakeRouter/1.0\r\nLocation: %s\r\n\r\n",
          e.st, e.st, e.location);
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
  }
}

}  // namespace ostrim::p2p::nat::testing
