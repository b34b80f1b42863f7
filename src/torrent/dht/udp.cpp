/*
 * Opens a nonblocking UDP socket paired with an eventfd, so that a reader waiting in poll wakes
 * for a datagram or for Close. Reading tries recvfrom first and polls only when nothing is there;
 * writing fits the address to the socket's family. Close only signals: the descriptors are closed
 * in the destructor, so they stay valid for a reader that holds the shared pointer.
 */
#include "torrent/dht/udp.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "torrent/net/fd.h"

namespace torrent::dht {

Result<std::shared_ptr<UdpSocket>> UdpSocket::Listen(std::string_view network, std::string_view host,
                                                     std::uint16_t port) {
  const bool v6 = network == "udp6";
  net::IP ip = v6 ? net::IP(net::IPv6::any()) : net::IP(net::IPv4::any());
  if (!host.empty()) {
    const auto parsed = net::ParseIP(host);
    if (!parsed) return std::unexpected(ostrim::Errorf("dht: bad listen host %q", host));
    ip = *parsed;
  }
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(ostrim::Errorf("dht: socket: %s", std::strerror(errno)));
  // With IPV6_V6ONLY set, an IPv4 socket can be bound to the same port beside this one.
  if (v6) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  }
  sockaddr_storage ss{};
  const unsigned len = net::fillSockaddr(&ss, ip, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    // Saved first, since close may overwrite errno.
    const int e = errno;
    ::close(fd);
    const auto where = net::JoinHostPort(net::ipString(ip), std::to_string(port));
    return std::unexpected(ostrim::Errorf("dht: listen udp %s: %s", where, std::strerror(e)));
  }
  // The bound address is read back so that, with port 0, Addr gives the port the kernel picked.
  sockaddr_storage local{};
  socklen_t llen = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen);
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ::close(fd);
    return std::unexpected(ostrim::Errorf("dht: eventfd: %s", std::strerror(errno)));
  }
  return std::shared_ptr<UdpSocket>(new UdpSocket(fd, wake, v6, net::sockaddrToAddr(v6 ? "udp6" : "udp4", &local)));
}

UdpSocket::~UdpSocket() {
  ::close(fd_);
  ::close(wake_);
}

void UdpSocket::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  // The eventfd is never read, so it stays readable and later polls return at once too.
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

UdpSocket::ReadStatus UdpSocket::ReadFrom(std::vector<std::uint8_t>& buf, NodeAddr& from,
                                          std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    buf.resize(1 << 16);
    sockaddr_storage ss{};
    socklen_t slen = sizeof ss;
    const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&ss), &slen);
    if (n >= 0) {
      // MSG_TRUNC makes recvfrom return the datagram's full length even when it was cut, hence the
      // min. An empty datagram still counts as Got, with an empty buf.
      buf.resize(std::min(static_cast<std::size_t>(n), buf.size()));
      const auto a = net::sockaddrToAddr("udp", &ss);
      const auto ipPort = a ? a->ipPort() : std::nullopt;
      if (!ipPort) continue;
      // A mapped IPv4 address is kept in its 4-byte form, as everywhere else.
      const auto v4 = net::To4(ipPort->first);
      from = NodeAddr{v4 ? net::IP(*v4) : ipPort->first, ipPort->second};
      return ReadStatus::Got;
    }
    // ECONNREFUSED tells of an earlier send the other end refused, not of a broken socket, so
    // reading goes on.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNREFUSED) return ReadStatus::Closed;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int r = ::poll(fds, 2, net::pollTimeout(deadline));
    // Close wins over a timeout, but datagrams already queued are still returned first, because
    // recvfrom runs before poll.
    if (fds[1].revents) return ReadStatus::Closed;
    if (r == 0) return ReadStatus::Timeout;
  }
}

Error UdpSocket::WriteTo(std::span<const std::uint8_t> b, const NodeAddr& to) {
  net::IP ip = to.ip;
  if (v6_ && ip.is_v4()) ip = net::To16(ip);
  if (!v6_) {
    const auto v4 = net::To4(ip);
    if (!v4) return ostrim::NewError("dht: ipv6 address on an ipv4 socket");
    ip = *v4;
  }
  sockaddr_storage ss{};
  const unsigned len = net::fillSockaddr(&ss, ip, to.port);
  if (::sendto(fd_, b.data(), b.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len) < 0) {
    return ostrim::Errorf("dht: send to %s: %s", to.String(), std::strerror(errno));
  }
  return nullptr;
}

}  // namespace torrent::dht
