/*
 * Exercises the TCP layer on the loopback interface: deadlines, closing while another thread is
 * blocked, reset against orderly end, a dial cut short by its context, and a burst of connects.
 * Most of these start from connectedPair(), which gives both ends of one live connection. A few
 * small parsers for addresses and ports are checked at the end.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "torrent/net/conn.h"

namespace torrent::net {
namespace {

using namespace std::chrono_literals;

struct Pair {
  ListenerPtr l;
  ConnPtr client;
  ConnPtr server;
};

// Port 0 lets the kernel pick a free port, which is then read back for the dial. Accept runs on a
// thread that writes into p, so the join must come before p is returned.
Pair connectedPair() {
  Pair p;
  p.l = *ListenTCP("tcp4", "127.0.0.1", 0);
  const auto addr = p.l->Addr()->ipPort();
  std::thread t([&] { p.server = *p.l->Accept(); });
  p.client = *DialTCP(ostrim::Context::Background(), addr->first, addr->second);
  t.join();
  return p;
}

TEST(Tcp, ReadDeadlinePasses) {
  auto p = connectedPair();
  std::uint8_t b[4];
  p.client->SetReadDeadline(Clock::now() + 20ms);
  EXPECT_EQ(p.client->Read(b).err, ErrDeadline());
  // Clearing the deadline and reading again shows that a timeout leaves the connection usable.
  p.client->SetReadDeadline(NoDeadline);
  ASSERT_FALSE(p.server->Write(std::span<const std::uint8_t>(b, 4)).err);
  EXPECT_EQ(p.client->Read(b).n, 4u);
}

TEST(Tcp, CloseWakesABlockedReaderAndAcceptor) {
  auto p = connectedPair();
  std::thread reader([&] {
    std::uint8_t b[4];
    EXPECT_EQ(p.client->Read(b).err, ErrClosed());
  });
  std::thread acceptor([&] { EXPECT_EQ(p.l->Accept().error(), ErrClosed()); });
  // Gives both threads time to reach their blocking calls, so that Close has to wake them and not
  // merely refuse a later call.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(p.client->Close());
  EXPECT_FALSE(p.l->Close());
  reader.join();
  acceptor.join();
  EXPECT_EQ(p.client->Close(), ErrClosed());
}

// A reset reaches the peer as an error, an orderly close as the end of the stream. Each needs its
// own connection, and the five-second deadlines keep a lost signal from hanging the test.
TEST(Tcp, AbortResetsThePeerWhileCloseEndsItInOrder) {
  auto p = connectedPair();
  std::uint8_t b[4];
  EXPECT_FALSE(p.server->Abort());
  p.client->SetReadDeadline(Clock::now() + 5s);
  const auto r = p.client->Read(b);
  EXPECT_EQ(r.err.message(), "read: Connection reset by peer");
  auto q = connectedPair();
  EXPECT_FALSE(q.server->Close());
  q.client->SetReadDeadline(Clock::now() + 5s);
  EXPECT_EQ(q.client->Read(b).err, io::ErrEOF());
}

TEST(Tcp, DialGivesUpWhenTheContextEnds) {
  // A blackholed address keeps the connect pending until the context ends.
  auto [ctx, cancel] = ostrim::Context::WithTimeout(ostrim::Context::Background(), 50ms);
  const auto r = DialTCP(ctx, *ParseIP("192.0.2.1"), 9);
  cancel();
  // Any error will do, since a machine without a route may refuse the connect before the context
  // ends.
  ASSERT_FALSE(r);
}

TEST(Tcp, ListenQueueHoldsABurstOfConnects) {
  // Peers that connect together, faster than a busy acceptor takes them, all get through without
  // waiting for their connects to be sent again.
  constexpr int burst = 300;
  int somaxconn = 0;
  std::ifstream("/proc/sys/net/core/somaxconn") >> somaxconn;
  // The kernel caps a listen queue at this value, so with a smaller one the burst could not fit
  // whatever the listener asked for.
  if (somaxconn < burst) GTEST_SKIP() << "net.core.somaxconn is " << somaxconn;
  const auto l = *ListenTCP("tcp4", "127.0.0.1", 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(l->Addr()->ipPort()->second);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<pollfd> pending;
  for (int i = 0; i < burst; ++i) {
    // Non-blocking, so all 300 connects are under way together. Nothing calls Accept: the kernel
    // completes them and holds them in the queue.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pending.push_back(pollfd{fd, POLLOUT, 0});
  }
  int connected = 0;
  const auto deadline = Clock::now() + 10s;
  while (connected < burst && Clock::now() < deadline) {
    if (::poll(pending.data(), pending.size(), 100) <= 0) continue;
    for (auto& p : pending) {
      if (p.fd < 0 || !(p.revents & POLLOUT)) continue;
      // A socket turns writable when its connect fails too, so the pending error decides whether
      // it counts.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      connected += err == 0 ? 1 : 0;
      ::close(p.fd);
      // poll ignores negative descriptors, so a finished socket is neither counted nor closed
      // twice.
      p.fd = -1;
    }
  }
  for (const auto& p : pending) {
    if (p.fd >= 0) ::close(p.fd);
  }
  EXPECT_EQ(connected, burst);
}

TEST(Ip, SplitHostPortAndPrefixedPorts) {
  EXPECT_EQ(SplitHostPort("[::1]:80")->host, "::1");
  EXPECT_EQ(SplitHostPort("a:")->port, "");
  EXPECT_FALSE(SplitHostPort("::1:80"));
  EXPECT_FALSE(SplitHostPort("noport"));
  EXPECT_EQ(ParseUintPrefixed("0x1a", 0xffff), 26u);
  EXPECT_EQ(ParseUintPrefixed("0o17", 0xffff), 15u);
  // A leading zero means octal, 1 * 8 + 7 = 15, yet "0" alone is still zero. 65536 is one past the
  // given maximum, and a prefix without digits is refused.
  EXPECT_EQ(ParseUintPrefixed("017", 0xffff), 15u);
  EXPECT_EQ(ParseUintPrefixed("0b101", 0xffff), 5u);
  EXPECT_EQ(ParseUintPrefixed("0", 0xffff), 0u);
  EXPECT_FALSE(ParseUintPrefixed("65536", 0xffff));
  EXPECT_FALSE(ParseUintPrefixed("0x", 0xffff));
  EXPECT_FALSE(ParseUintPrefixed("1_0", 0xffff));
  EXPECT_FALSE(ParseUintPrefixed("", 0xffff));
}

}  // namespace
}  // namespace torrent::net
