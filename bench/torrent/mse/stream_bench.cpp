// The cost of stream encryption: RC4 over 16 KiB blocks, and a full handshake between our
// initiator and receiver over a socket pair (Diffie-Hellman on both sides dominates).

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <vector>

#include "torrent/io/io.h"
#include "torrent/mse/mse.h"
#include "torrent/mse/rc4.h"

namespace mse = torrent::mse;
namespace io = torrent::io;

namespace {

// Measures the two costs of an encrypted peer connection: the steady RC4 work per 16 KiB block and
// the handshake that sets up a connection. The handshake runs between two SocketStream objects on
// the ends of a Unix socket pair, with the receiver on a second thread. Key and cipher setup for
// the block benchmark happen before its loop.
void BM_Rc4Block(benchmark::State& state) {
  std::vector<std::uint8_t> key(20, 7);
  mse::Rc4 c(key);
  c.Discard(1024);
  std::vector<std::uint8_t> block(16384, 0x5a);
  for (auto _ : state) {
    c.XorInPlace(block);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16384);
}
BENCHMARK(BM_Rc4Block);

class SocketStream final : public io::ReadWriter {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  ~SocketStream() override { ::close(fd_); }
  // End of stream and a failed read are both reported as EOF.
  io::IoResult Read(std::span<std::uint8_t> buf) override {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n > 0) return {static_cast<std::size_t>(n), {}};
    return {0, io::ErrEOF()};
  }
  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    const ssize_t n = ::write(fd_, buf.data(), buf.size());
    if (n < 0) return {0, io::ErrShortWrite()};
    return {static_cast<std::size_t>(n), {}};
  }

 private:
  int fd_;
};

void BM_Handshake(benchmark::State& state) {
  const std::vector<std::uint8_t> skey(20, 'k');
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) state.SkipWithError("socketpair");
    SocketStream a(fds[0]), b(fds[1]);
    // The sides wait for each other's messages, so the receiver needs its own thread; a deferred
    // task would not start until get(), after the initiator had already blocked. The future is
    // declared after the streams and so destroyed before them, which keeps b alive while the task
    // uses it.
    auto received = std::async(std::launch::async, [&] {
      return mse::ReceiveHandshakeEx(b, mse::SliceIter({skey}),
                                     [](mse::CryptoMethod) { return mse::CryptoMethodRC4; });
    });
    auto initiated = mse::InitiateHandshake(a, skey, {}, mse::AllSupportedCrypto);
    if (!initiated || !received.get()) state.SkipWithError("handshake failed");
  }
}
BENCHMARK(BM_Handshake)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
