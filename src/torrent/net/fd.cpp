/*
 * Keeps a socket descriptor open while threads are inside calls on it, and supplies the polling
 * and sockaddr helpers used by the TCP code. A user count and a closed flag under one mutex decide
 * who calls ::close: Close itself when nobody is inside, otherwise the last release. The sockets
 * are used without blocking, so a thread waits in waitFd's poll and not in the socket call.
 */
#include "torrent/net/fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace torrent::net {

const Error& ErrDeadline() {
  static const Error e = ostrim::NewError("i/o timeout");
  return e;
}

const Error& ErrClosed() {
  static const Error e = ostrim::NewError("use of closed network connection");
  return e;
}

Error errnoError(std::string_view op, int err) {
  return ostrim::NewError(ostrim::Sprintf("%s: %s", op, std::strerror(err)));
}

SharedFd::~SharedFd() {
  if (fd_ >= 0) ::close(fd_);
}

int SharedFd::acquire() {
  std::lock_guard lock(mu_);
  // Once closed, the socket takes no new users, so users_ can only fall from here on.
  if (closed_ || fd_ < 0) return -1;
  ++users_;
  return fd_;
}

void SharedFd::release() {
  int toClose = -1;
  {
    std::lock_guard lock(mu_);
    // The exchange leaves -1 behind, so the destructor does not close the same number again.
    if (--users_ == 0 && closed_) toClose = std::exchange(fd_, -1);
  }
  if (toClose >= 0) ::close(toClose);
}

bool SharedFd::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

Error SharedFd::Close(bool reset) {
  int toClose = -1;
  {
    std::lock_guard lock(mu_);
    if (closed_) return ErrClosed();
    closed_ = true;
    if (fd_ < 0) return nullptr;
    if (reset) {
      // Linger switched on with a zero timeout makes the final ::close drop unsent data and reset
      // the connection.
      const linger l{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    if (users_ == 0) {
      toClose = std::exchange(fd_, -1);
    } else {
      // Wakes the threads inside; the last of them releases the descriptor.
      ::shutdown(fd_, SHUT_RDWR);
    }
  }
  // EINTR counts as success: Linux has released the descriptor by then, and a second ::close could
  // hit a reused number.
  if (toClose >= 0 && ::close(toClose) != 0 && errno != EINTR) return errnoError("close", errno);
  return nullptr;
}

int pollTimeout(Clock::time_point t) {
  if (t == NoDeadline) return -1;
  const auto now = Clock::now();
  if (t <= now) return 0;
  // Rounding up keeps 0 for a deadline that has passed: 0.3 ms left gives 1, where truncation
  // would give 0.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
  return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

Error waitFd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Recomputed each round, so an interrupted or capped poll neither extends nor shortens the
    // wait.
    const int timeout = pollTimeout(deadline);
    if (timeout == 0) return ErrDeadline();
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, timeout);
    if (r > 0) return nullptr;
    if (r < 0 && errno != EINTR) return errnoError("poll", errno);
  }
}

AddrPtr sockaddrToAddr(std::string_view network, const void* sa) {
  const auto* base = static_cast<const sockaddr*>(sa);
  if (base->sa_family == AF_INET) {
    const auto* in = static_cast<const sockaddr_in*>(sa);
    IPv4::bytes_type b;
    std::memcpy(b.data(), &in->sin_addr, 4);
    return std::make_shared<IPAddr>(std::string(network), IP(IPv4(b)), ntohs(in->sin_port));
  }
  if (base->sa_family == AF_INET6) {
    const auto* in6 = static_cast<const sockaddr_in6*>(sa);
    IPv6::bytes_type b;
    std::memcpy(b.data(), &in6->sin6_addr, 16);
    return std::make_shared<IPAddr>(std::string(network), IP(IPv6(b)), ntohs(in6->sin6_port));
  }
  return nullptr;
}

unsigned fillSockaddr(void* storage, const IP& ip, std::uint16_t port) {
  // Also clears the fields not set below, such as the IPv6 flow label and scope id.
  std::memset(storage, 0, sizeof(sockaddr_storage));
  if (ip.is_v4()) {
    auto* in = static_cast<sockaddr_in*>(storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    const auto b = ip.to_v4().to_bytes();
    std::memcpy(&in->sin_addr, b.data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* in6 = static_cast<sockaddr_in6*>(storage);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(port);
  const auto b = ip.to_v6().to_bytes();
  std::memcpy(&in6->sin6_addr, b.data(), 16);
  return sizeof(sockaddr_in6);
}

}  // namespace torrent::net
