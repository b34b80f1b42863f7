#pragma once
// Stream connections and listeners over blocking I/O with absolute deadlines. Close may be called
// from any thread and wakes every thread blocked in the connection; the descriptor itself is
// released only once no thread is inside a call on it, so it is never reused under a reader.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "torrent/io/io.h"
#include "torrent/net/addr.h"

namespace torrent::net {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;
using Clock = std::chrono::steady_clock;
// No deadline.
inline constexpr Clock::time_point NoDeadline = Clock::time_point::max();

// "i/o timeout": a deadline passed.
const Error& ErrDeadline();
// "use of closed network connection".
const Error& ErrClosed();

class Conn : public io::Reader, public io::Writer, public io::Closer {
 public:
  virtual AddrPtr LocalAddr() const = 0;
  virtual AddrPtr RemoteAddr() const = 0;
  // Calls that begin once the deadline has passed fail with ErrDeadline until it is moved; a call
  // already waiting keeps the deadline it started with. Close wakes calls in progress.
  virtual void SetReadDeadline(Clock::time_point t) = 0;
  virtual void SetWriteDeadline(Clock::time_point t) = 0;
  void SetDeadline(Clock::time_point t) {
    SetReadDeadline(t);
    SetWriteDeadline(t);
  }
  // Closes so that the peer sees a reset rather than an orderly end, dropping unsent data.
  virtual Error Abort() { return Close(); }
};

using ConnPtr = std::shared_ptr<Conn>;

class Listener {
 public:
  virtual ~Listener() = default;
  // The next connection; ErrClosed once Close has been called.
  virtual Result<ConnPtr> Accept() = 0;
  virtual AddrPtr Addr() const = 0;
  // Wakes a blocked Accept. Idempotent.
  virtual Error Close() = 0;
};

using ListenerPtr = std::shared_ptr<Listener>;

// A TCP listener on host:port ("" host: every address of the network; "tcp4"/"tcp6"/"tcp").
Result<ListenerPtr> ListenTCP(std::string_view network, std::string_view host, std::uint16_t port);
// Dials a TCP connection to ip:port, giving up when ctx ends.
Result<ConnPtr> DialTCP(const ostrim::Context& ctx, const IP& ip, std::uint16_t port);

// Whether this host can open IPv6 sockets at all (some containers and kernels cannot).
bool ipv6Supported();

// Error from an errno value, with Go's text for the usual ones.
Error errnoError(std::string_view op, int err);

}  // namespace torrent::net
