#pragma once
// Sockets as engine byte streams for tests: a socket pair, and TCP dialling on loopback. Every
// wait ends at the stream's deadline, so a silent peer fails a test instead of hanging it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "torrent/io/io.h"

namespace torrent::testing {

using Clock = std::chrono::steady_clock;

// "i/o timeout".
const ostrim::Error& ErrTimeout();

class FdStream final : public io::ReadWriter, public io::Closer {
 public:
  // Takes ownership of fd; waits end 10 s from now unless SetDeadline says otherwise.
  explicit FdStream(int fd);
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  io::IoResult Read(std::span<std::uint8_t> buf) override;
  io::IoResult Write(std::span<const std::uint8_t> buf) override;
  ostrim::Error Close() override;
  // Ends the sending direction: the peer reads the end of the stream.
  void CloseWrite();
  void SetDeadline(Clock::time_point t) { deadline_ = t; }
  // For a second thread that writes while another reads through the stream.
  int fd() const { return fd_; }

 private:
  // Waits for events until the deadline: false on timeout.
  bool wait(short events);
  int fd_;
  Clock::time_point deadline_;
};

std::pair<std::unique_ptr<FdStream>, std::unique_ptr<FdStream>> SocketPair();
// Connects to 127.0.0.1:port; a non-zero rcvbuf first sets the socket's receive buffer (a peer
// that takes little before it reads).
ostrim::Result<std::unique_ptr<FdStream>> DialLoopback(std::uint16_t port, int rcvbuf = 0);

}  // namespace torrent::testing
