/*
 * Implements TCP connections and listeners that block their caller on top of non-blocking sockets.
 * Read, Write and Accept try the system call at once and wait in waitFd when it would block,
 * holding a SharedFd::Use so that a concurrent Close cannot release the descriptor under them.
 * They test closed() right after the system call, because the shutdown in Close surfaces there as
 * an end of stream or an error. ListenTCP and DialTCP own the raw descriptor until a TcpListener
 * or TcpConn takes it over, so their failure paths close it.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/format.h"
#include "torrent/net/conn.h"
#include "torrent/net/fd.h"

namespace torrent::net {
namespace {

// Asks the kernel instead of reusing the requested address, so that a listener bound to port 0
// reports the port it was given.
Result<AddrPtr> localAddrOf(int fd, std::string_view network) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    return std::unexpected(errnoError("getsockname", errno));
  }
  return sockaddrToAddr(network, &ss);
}

// The addresses are fixed at construction and the deadlines are atomic cells, so another thread
// can move a deadline during a Read or Write without a lock.
class TcpConn final : public Conn {
 public:
  TcpConn(int fd, AddrPtr local, AddrPtr remote)
      : fd_(fd), local_(std::move(local)), remote_(std::move(remote)) {}

  io::IoResult Read(std::span<std::uint8_t> buf) override {
    SharedFd::Use use(fd_);
    if (use.fd() < 0) return {0, ErrClosed()};
    for (;;) {
      const ssize_t n = ::recv(use.fd(), buf.data(), buf.size(), MSG_DONTWAIT);
      // Tested before n is looked at: after the shutdown in Close, recv returns 0, which would
      // otherwise pass for the peer's orderly end.
      if (fd_.closed()) return {0, ErrClosed()};
      if (n > 0) return {static_cast<std::size_t>(n), nullptr};
      // recv also gives 0 for an empty buffer, and that must not be reported as the end of the
      // stream.
      if (n == 0) return {0, buf.empty() ? nullptr : io::ErrEOF()};
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return {0, errnoError("read", errno)};
      if (Error err = waitFd(use.fd(), POLLIN, readDeadline_.get())) return {0, err};
    }
  }

  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    SharedFd::Use use(fd_);
    if (use.fd() < 0) return {0, ErrClosed()};
    // Counts what the kernel has accepted, also on failure: if 4096 of 10000 bytes were taken
    // before an error, the result is 4096 with that error.
    std::size_t done = 0;
    while (done < buf.size()) {
      // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error; without it SIGPIPE
      // would by default end the process.
      const ssize_t n =
          ::send(use.fd(), buf.data() + done, buf.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (fd_.closed()) return {done, ErrClosed()};
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return {done, errnoError("write", errno)};
      if (Error err = waitFd(use.fd(), POLLOUT, writeDeadline_.get())) return {done, err};
    }
    return {done, nullptr};
  }

  Error Close() override { return fd_.Close(); }
  Error Abort() override { return fd_.Close(true); }
  AddrPtr LocalAddr() const override { return local_; }
  AddrPtr RemoteAddr() const override { return remote_; }
  void SetReadDeadline(Clock::time_point t) override { readDeadline_.set(t); }
  void SetWriteDeadline(Clock::time_point t) override { writeDeadline_.set(t); }

 private:
  SharedFd fd_;
  AddrPtr local_;
  AddrPtr remote_;
  DeadlineCell readDeadline_;
  DeadlineCell writeDeadline_;
};

// Small messages leave at once instead of waiting for earlier data to be acknowledged. The result
// is ignored, as a connection without the option still works.
void tuneConn(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

class TcpListener final : public Listener {
 public:
  TcpListener(int fd, AddrPtr addr) : fd_(fd), addr_(std::move(addr)) {}

  Result<ConnPtr> Accept() override {
    SharedFd::Use use(fd_);
    if (use.fd() < 0) return std::unexpected(ErrClosed());
    for (;;) {
      sockaddr_storage ss{};
      socklen_t len = sizeof ss;
      // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both
      // flags are requested for the new one.
      const int c = ::accept4(use.fd(), reinterpret_cast<sockaddr*>(&ss), &len,
                              SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd_.closed()) {
        // A connection accepted just as Close ran has no owner yet and would leak.
        if (c >= 0) ::close(c);
        return std::unexpected(ErrClosed());
      }
      if (c >= 0) {
        tuneConn(c);
        auto local = localAddrOf(c, "tcp");
        if (!local) {
          ::close(c);
          return std::unexpected(local.error());
        }
        return std::make_shared<TcpConn>(c, *local, sockaddrToAddr("tcp", &ss));
      }
      // ECONNABORTED concerns one peer that left before it was accepted; the listener itself is
      // still good.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(errnoError("accept", errno));
      if (Error err = waitFd(use.fd(), POLLIN, NoDeadline)) return std::unexpected(err);
    }
  }

  AddrPtr Addr() const override { return addr_; }
  Error Close() override {
    Error err = fd_.Close();
    // SharedFd::Close reports ErrClosed on a second call; mapping it to null gives the idempotence
    // that Listener promises.
    return err == ErrClosed() ? nullptr : err;
  }

 private:
  SharedFd fd_;
  AddrPtr addr_;
};

}  // namespace

bool ipv6Supported() {
  // The probe runs once, on the first call, and its answer is kept for the life of the process.
  static const bool supported = [] {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }();
  return supported;
}

Result<ListenerPtr> ListenTCP(std::string_view network, std::string_view host, std::uint16_t port) {
  IP ip;
  if (host.empty()) {
    // For "tcp" the IPv6 wildcard serves IPv4 as well, because IPV6_V6ONLY is switched off below.
    ip = network == "tcp4" ? IP(IPv4::any()) : IP(IPv6::any());
  } else if (auto parsed = ParseIP(host)) {
    ip = *parsed;
  } else {
    return std::unexpected(ostrim::Errorf("listen %s: bad host %q", network, host));
  }
  if (network == "tcp4" && !To4(ip)) return std::unexpected(ostrim::Errorf("listen %s: %v is not IPv4", network, ipString(ip)));
  // Folds an IPv4-mapped address to 4 bytes, so that the socket is opened as AF_INET.
  if (network == "tcp4") ip = *To4(ip);
  const int fd = ::socket(ip.is_v4() ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errnoError("socket", errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (ip.is_v6()) {
    // Set both ways explicitly, since the system default can be either.
    const int v6only = network == "tcp6" ? 1 : 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  }
  sockaddr_storage ss;
  const socklen_t len = fillSockaddr(&ss, ip, port);
  // Room for a burst of peers while the acceptor is busy: a connect the full queue drops is sent
  // again only a second later. The kernel caps the length at net.core.somaxconn.
  constexpr int listenQueue = 4096;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, listenQueue) != 0) {
    // Saved first, because ::close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected(errnoError(ostrim::Sprintf("listen %s %s", network, JoinHostPort(ipString(ip), std::to_string(port))), err));
  }
  auto local = localAddrOf(fd, "tcp");
  if (!local) {
    ::close(fd);
    return std::unexpected(local.error());
  }
  return std::make_shared<TcpListener>(fd, *local);
}

Result<ConnPtr> DialTCP(const ostrim::Context& ctx, const IP& ip, std::uint16_t port) {
  const int fd = ::socket(ip.is_v4() ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errnoError("socket", errno));
  auto fail = [&](Error e) -> Result<ConnPtr> {
    ::close(fd);
    return std::unexpected(std::move(e));
  };
  sockaddr_storage ss;
  const socklen_t len = fillSockaddr(&ss, ip, port);
  const std::string target = JoinHostPort(ipString(ip), std::to_string(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    if (errno != EINPROGRESS) return fail(errnoError("dial tcp " + target, errno));
    // Short slices, so that a cancelled context is seen promptly.
    for (;;) {
      if (ctx.done()) return fail(ctx.err());
      const auto slice = Clock::now() + std::chrono::milliseconds(50);
      // The wait ends at the earlier of the slice and the context's deadline. Both come back as
      // ErrDeadline, so the loop goes round and lets ctx.done() decide whether to give up.
      const auto deadline = std::min(slice, ctx.deadline().value_or(NoDeadline));
      Error err = waitFd(fd, POLLOUT, deadline);
      if (!err) break;
      if (err != ErrDeadline()) return fail(err);
    }
    // Writable only means that the attempt has ended; SO_ERROR tells a connection from a refusal.
    int soerr = 0;
    socklen_t soLen = sizeof soerr;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &soLen);
    if (soerr != 0) return fail(errnoError("dial tcp " + target, soerr));
  }
  tuneConn(fd);
  auto local = localAddrOf(fd, "tcp");
  if (!local) return fail(local.error());
  return std::make_shared<TcpConn>(fd, *local, std::make_shared<IPAddr>("tcp", ip, port));
}

}  // namespace torrent::net
