#pragma once
// A loopback HTTP server for web-seed tests that answers however a test tells it to, including
// wrongly: each connection's requests are read and handed, with the socket, to the test's
// handler. Ports are ephemeral; every thread is joined and every socket closed on destruction.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace torrent::testing {

struct RawRequest {
  std::string path;   // as sent, still escaped
  std::string range;  // the "Range" header's value, empty when absent
  std::chrono::steady_clock::time_point at;
};

// "bytes=a-b" as (a, b); none for anything else.
inline std::optional<std::pair<std::int64_t, std::int64_t>> parseRange(const std::string& range) {
  long long a = 0, b = 0;
  if (std::sscanf(range.c_str(), "bytes=%lld-%lld", &a, &b) != 2) return std::nullopt;
  return std::pair<std::int64_t, std::int64_t>{a, b};
}

// Writes all of s; false once the peer is gone.
inline bool sendAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class RawHttpServer {
 public:
  // Answers one request on fd; false closes the connection.
  using Handler = std::function<bool(int fd, const RawRequest&)>;

  explicit RawHttpServer(Handler h) : handler_(std::move(h)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      throw std::runtime_error("raw http server: cannot listen");
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~RawHttpServer() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mu_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : conns_) t.join();
    for (int fd : fds_) ::close(fd);
    ::close(listenFd_);
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<RawRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // Set once the destructor has begun: handlers that wait give up.
  bool stopping() const { return stopping_; }

 private:
  void acceptLoop() {
    for (;;) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mu_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      fds_.push_back(fd);
      conns_.emplace_back([this, fd] { serve(fd); });
    }
  }
  void serve(int fd) {
    std::string in;
    char buf[4096];
    for (;;) {
      const auto end = in.find("\r\n\r\n");
      if (end == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      const std::string head = in.substr(0, end);
      in.erase(0, end + 4);
      RawRequest r;
      r.at = std::chrono::steady_clock::now();
      const auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
      r.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
      for (std::size_t pos = head.find("\r\n"); pos != std::string::npos; pos = head.find("\r\n", pos + 2)) {
        const std::string line = head.substr(pos + 2, head.find("\r\n", pos + 2) - pos - 2);
        if (line.size() > 7 && strncasecmp(line.c_str(), "range: ", 7) == 0) r.range = line.substr(7);
      }
      {
        std::lock_guard lock(mu_);
        requests_.push_back(r);
      }
      if (!handler_(fd, r)) return;
    }
  }

  Handler handler_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> conns_;
  std::vector<RawRequest> requests_;
};

// The head of an answer with the body length given.
inline std::string responseHead(int status, std::int64_t contentLength, const std::string& extra = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(contentLength) + "\r\n" +
         extra + "\r\n";
}

// Answers like a correct server holding data at every path: ranged requests get their 206.
inline bool serveCorrectly(int fd, const RawRequest& r, const std::vector<std::uint8_t>& data) {
  std::int64_t a = 0, b = static_cast<std::int64_t>(data.size()) - 1;
  int status = 200;
  std::string extra;
  if (const auto rg = parseRange(r.range)) {
    std::tie(a, b) = *rg;
    status = 206;
    extra = "Content-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" +
            std::to_string(data.size()) + "\r\n";
  }
  const std::string body(data.begin() + a, data.begin() + b + 1);
  return sendAll(fd, responseHead(status, b - a + 1, extra) + body);
}

}  // namespace torrent::testing
