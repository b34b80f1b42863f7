#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "torrent/utp/socket.h"

namespace torrent::utp {
namespace {

using namespace std::chrono_literals;

// Two sockets on loopback and one connection between them, seen from both ends.
struct Connected {
  std::shared_ptr<Socket> server, client;
  net::ConnPtr accepted, dialed;
};

Connected connectPair() {
  Connected p;
  p.server = *Socket::Listen("udp4", "127.0.0.1", 0);
  p.client = *Socket::Listen("udp4", "127.0.0.1", 0);
  const auto addr = p.server->Addr()->ipPort();
  std::thread acceptor([&] { p.accepted = *p.server->Accept(); });
  p.dialed = *p.client->Dial(ostrim::Context::Background(), addr->first, addr->second);
  acceptor.join();
  return p;
}

TEST(Utp, TransfersDataBothWaysAndEndsInOrder) {
  auto server = *Socket::Listen("udp4", "127.0.0.1", 0);
  auto client = *Socket::Listen("udp4", "127.0.0.1", 0);
  const auto addr = server->Addr()->ipPort();
  net::ConnPtr accepted;
  std::thread acceptor([&] { accepted = *server->Accept(); });
  auto [ctx, cancel] = ostrim::Context::WithTimeout(ostrim::Context::Background(), 10s);
  auto dialed = client->Dial(ctx, addr->first, addr->second);
  ASSERT_TRUE(dialed) << dialed.error().message();
  acceptor.join();
  net::ConnPtr c = *dialed;
  EXPECT_EQ(accepted->RemoteAddr()->String(), c->LocalAddr()->String());

  std::vector<std::uint8_t> data(300 * 1024);
  std::iota(data.begin(), data.end(), 0);
  std::thread writer([&] {
    c->SetWriteDeadline(net::Clock::now() + 20s);
    EXPECT_FALSE(c->Write(data).err);
    EXPECT_FALSE(c->Close());
  });
  std::vector<std::uint8_t> got;
  accepted->SetReadDeadline(net::Clock::now() + 20s);
  std::uint8_t buf[8192];
  for (;;) {
    const auto r = accepted->Read(buf);
    got.insert(got.end(), buf, buf + r.n);
    if (r.err) {
      EXPECT_EQ(r.err, io::ErrEOF());
      break;
    }
  }
  writer.join();
  EXPECT_EQ(got, data);
  cancel();
  accepted->Close();
  client->Close();
  server->Close();
}

// Both sides of a stream-encryption handshake send their key at once: the accepted side's write
// may come before the dialler's first byte, and must go out as soon as that byte arrives.
TEST(Utp, AcceptedSideMayWriteFirst) {
  auto [server, client, accepted, c] = connectPair();
  const std::vector<std::uint8_t> key(96, 0x42);
  std::atomic<bool> writing{false};
  std::thread writer([&] {
    accepted->SetWriteDeadline(net::Clock::now() + 20s);
    writing = true;
    EXPECT_FALSE(accepted->Write(key).err);
  });
  while (!writing) std::this_thread::yield();
  // Give the write the moment it needs to find the socket not yet writable (a shorter one only
  // makes this test pass without showing anything).
  std::this_thread::sleep_for(100ms);
  const std::vector<std::uint8_t> theirs(96, 0x24);
  c->SetWriteDeadline(net::Clock::now() + 10s);
  ASSERT_FALSE(c->Write(theirs).err);
  std::vector<std::uint8_t> got;
  c->SetReadDeadline(net::Clock::now() + 5s);
  std::uint8_t buf[256];
  while (got.size() < key.size()) {
    const auto r = c->Read(buf);
    got.insert(got.end(), buf, buf + r.n);
    if (r.err) break;
  }
  EXPECT_EQ(got, key);
  accepted->Close();
  writer.join();
  c->Close();
  client->Close();
  server->Close();
}

// Streams on sockets of their own, written at once, each arrive intact.
TEST(Utp, ConcurrentWritesOnSeparateSocketsStayApart) {
  struct Pair : Connected {
    std::vector<std::uint8_t> data, got;
  };
  std::vector<Pair> pairs(4);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    Pair& p = pairs[i];
    static_cast<Connected&>(p) = connectPair();
    p.data.assign(1 << 20, static_cast<std::uint8_t>(0x11 * (i + 1)));
  }
  std::vector<std::thread> threads;
  for (Pair& p : pairs) {
    threads.emplace_back([&p] {
      p.dialed->SetWriteDeadline(net::Clock::now() + 30s);
      // Small writes, many of them, so that they interleave.
      for (std::size_t off = 0; off < p.data.size(); off += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, p.data.size() - off);
        ASSERT_FALSE(p.dialed->Write(std::span<const std::uint8_t>(p.data).subspan(off, n)).err);
      }
      EXPECT_FALSE(p.dialed->Close());
    });
    threads.emplace_back([&p] {
      p.accepted->SetReadDeadline(net::Clock::now() + 30s);
      std::uint8_t buf[8192];
      for (;;) {
        const auto r = p.accepted->Read(buf);
        p.got.insert(p.got.end(), buf, buf + r.n);
        if (r.err) break;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (Pair& p : pairs) {
    EXPECT_TRUE(p.got == p.data);
    p.accepted->Close();
    p.client->Close();
    p.server->Close();
  }
}

TEST(Utp, ClosingTheSocketWakesReadersAndAcceptors) {
  auto [server, client, accepted, c] = connectPair();
  std::thread reader([&] {
    std::uint8_t b[4];
    EXPECT_TRUE(c->Read(b).err);
  });
  std::thread secondAcceptor([&] { EXPECT_EQ(server->Accept().error(), net::ErrClosed()); });
  std::this_thread::sleep_for(30ms);
  client->Close();
  server->Close();
  reader.join();
  secondAcceptor.join();
}

TEST(Utp, DialToNobodyEndsWithTheContext) {
  auto client = *Socket::Listen("udp4", "127.0.0.1", 0);
  auto silent = *Socket::Listen("udp4", "127.0.0.1", 0);
  const auto addr = silent->Addr()->ipPort();
  silent->Close();  // the port now answers nothing
  auto [ctx, cancel] = ostrim::Context::WithTimeout(ostrim::Context::Background(), 200ms);
  const auto r = client->Dial(ctx, addr->first, addr->second);
  cancel();
  EXPECT_FALSE(r);
  client->Close();
}

}  // namespace
}  // namespace torrent::utp
