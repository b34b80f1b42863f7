/*
 * Wraps a socket as a stream whose reads and writes give up at a deadline. Both first wait in poll
 * for the time that is left and then make a call that cannot block, going round again if the
 * socket was not ready after all. The two functions at the end supply such streams, as a connected
 * local pair or as a connection to a loopback port.
 */
#include "fd_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace torrent::testing {

const ostrim::Error& ErrTimeout() {
  static const ostrim::Error e = ostrim::NewError("i/o timeout");
  return e;
}

namespace {

ostrim::Error errnoError(const char* op) {
  return ostrim::Errorf("%s: %s", op, std::strerror(errno));
}

}  // namespace

// Takes over the descriptor. The ten seconds run from construction and cover the stream's life
// until then, not each call.
FdStream::FdStream(int fd) : fd_(fd), deadline_(Clock::now() + std::chrono::seconds(10)) {}

FdStream::~FdStream() { Close(); }

// Can be called again without harm, as the destructor does, because the descriptor is marked
// closed.
ostrim::Error FdStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return {};
}

void FdStream::CloseWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// False means the deadline has passed. The time left is worked out afresh on each round, so
// signals do not extend it; less than a millisecond rounds down to zero and counts as passed.
bool FdStream::wait(short events) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // let the call itself report it
  }
}

io::IoResult FdStream::Read(std::span<std::uint8_t> buf) {
  // Receiving into an empty buffer would return 0, which below means end of stream.
  if (buf.empty()) return {0, {}};
  for (;;) {
    if (!wait(POLLIN)) return {0, ErrTimeout()};
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n > 0) return {static_cast<std::size_t>(n), {}};
    if (n == 0) return {0, io::ErrEOF()};
    if (errno == EAGAIN || errno == EINTR) continue;
    return {0, errnoError("read")};
  }
}

// Sends everything unless an error or the deadline intervenes, and then reports how much had gone
// out.
io::IoResult FdStream::Write(std::span<const std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    if (!wait(POLLOUT)) return {done, ErrTimeout()};
    // MSG_NOSIGNAL turns a vanished peer into an error; otherwise SIGPIPE could end the test
    // program.
    const ssize_t n = ::send(fd_, buf.data() + done, buf.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno != EAGAIN && errno != EINTR) {
      return {done, errnoError("write")};
    }
  }
  return {done, {}};
}

std::pair<std::unique_ptr<FdStream>, std::unique_ptr<FdStream>> SocketPair() {
  int fds[2];
  // On failure both pointers are null.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  return {std::make_unique<FdStream>(fds[0]), std::make_unique<FdStream>(fds[1])};
}

ostrim::Result<std::unique_ptr<FdStream>> DialLoopback(std::uint16_t port, int rcvbuf) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errnoError("socket"));
  // Set before connecting, because TCP settles its window scaling during the handshake. 0 keeps
  // the system's default size.
  if (rcvbuf != 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0) {
    ostrim::Error err = errnoError("setsockopt");
    ::close(fd);
    return std::unexpected(err);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Taken before the close, which could overwrite errno.
    ostrim::Error err = errnoError("connect");
    ::close(fd);
    return std::unexpected(err);
  }
  return std::make_unique<FdStream>(fd);
}

}  // namespace torrent::testing
