// Peers that ask and do not read: what they make a connection hold (replies waiting for the
// socket, upload requests waiting for a storage read, their memory reservations) stays bounded
// while they do not read, and everything they asked for is answered once they do.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

#include "conn_fixture.h"
#include "torrent/bencode/bencode.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

// The peer's receive buffer: it takes next to nothing before it reads.
constexpr int kSmallRcvbuf = 4096;

// Sends b on fd from a thread of its own for as long as the other side takes to read it (90 s
// at most), while the test reads the same socket.
class Flood {
 public:
  Flood(int fd, std::vector<std::uint8_t> b) : b_(std::move(b)), thread_([this, fd] { run(fd); }) {}
  ~Flood() { thread_.join(); }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

 private:
  void run(int fd) {
    const auto deadline = Clock::now() + 90s;
    std::size_t off = 0;
    while (off < b_.size() && Clock::now() < deadline) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::send(fd, b_.data() + off, b_.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        break;
      }
    }
  }
  const std::vector<std::uint8_t> b_;
  std::thread thread_;
};

// The most the connection held at any one look.
struct Held {
  std::size_t backlog = 0;              // bytes waiting for the writer
  std::size_t queuedReads = 0;          // upload requests waiting for a storage read
  std::size_t pending = 0;              // upload requests not yet served
  std::size_t waitingReservations = 0;  // memory reservations waiting for budget
  int read = 0;                         // messages the connection had read
};

// Looks at the only connection of tc while it works through what its peer sent, until it has
// read nothing new for a while (it has read everything, or stopped reading).
Held watchConnection(ConnClient& tc, const std::atomic<int>& read) {
  Held most;
  auto lastChange = Clock::now();
  while (Clock::now() - lastChange < 500ms) {
    const int n = read.load();
    {
      std::lock_guard lock(tc.cl->_mu);
      if (tc.t->conns.size() != 1) {
        ADD_FAILURE() << "the connection is gone";
        return most;
      }
      PeerConn& c = **tc.t->conns.begin();
      most.backlog = std::max(most.backlog, c.messageWriter.buffered());
      most.queuedReads = std::max(most.queuedReads, c.pendingUploadReads.size());
      most.pending = std::max(most.pending, c.peerRequests.size());
      most.waitingReservations = std::max(most.waitingReservations, c.peerRequestDataAllocLimiter->NumWaiting());
    }
    if (n != most.read) {
      most.read = n;
      lastChange = Clock::now();
    }
    std::this_thread::sleep_for(2ms);
  }
  return most;
}

std::function<void(ClientConfig&)> countingReads(std::atomic<int>& read) {
  return [&read](ClientConfig& c) { c.Callbacks_.ReadMessage = [&read](PeerConn*, const pp::Message*) { ++read; }; };
}

pp::Message extended(pp::ExtensionNumber id, std::vector<std::uint8_t> payload) {
  pp::Message m;
  m.Type = pp::MessageType::Extended;
  m.ExtendedID = id;
  m.ExtendedPayload = std::move(payload);
  return m;
}

TEST(PeerConnBacklog, MetadataRequestsOfAPeerThatDoesNotRead) {
  constexpr int kRequests = 10'000;
  constexpr pp::ExtensionNumber kOurMetadataID = 7;
  // 830 piece hashes: the info takes two metadata pieces, the first a whole 16 KiB.
  const FixtureTorrent f = makeTorrent(patternBytes(830 << 10, 5), 1 << 10);
  ASSERT_GT(f.infoBytes.size(), static_cast<std::size_t>(pp::MetadataPieceSize));
  std::atomic<int> read{0};
  auto tc = startClient(f, false, countingReads(read));
  RawPeer p = RawPeer::connect(tc->port, f.infoHash, 'm', true, kSmallRcvbuf);
  ASSERT_TRUE(tc->waitConns(1));
  pp::ExtendedHandshakeMessage hs;
  hs.M = {{std::string(pp::ExtensionNameMetadata), kOurMetadataID}};
  std::vector<std::uint8_t> flood;
  (void)extended(pp::HandshakeExtendedID, bencode::MustMarshal(hs)).AppendBinary(flood);
  const auto request =
      extended(1, bencode::MustMarshal(pp::ExtendedMetadataRequestMsg{0, 0, pp::RequestMetadataExtensionMsgType}));
  for (int i = 0; i < kRequests; ++i) (void)request.AppendBinary(flood);
  Flood sender(p.s->fd(), std::move(flood));

  const Held most = watchConnection(*tc, read);
  // Each reply carries 16 KiB: what waits for the writer stays within the limit and one reply.
  EXPECT_LE(most.backlog, writeBacklogLimit + pp::MetadataPieceSize + 64);
  EXPECT_LT(most.read, 1 + kRequests) << "the connection kept reading a peer that takes nothing";

  int replies = 0;
  p.readUntil(
      [&](const pp::Message& m) {
        if (!m.Keepalive && m.Type == pp::MessageType::Extended && m.ExtendedID == kOurMetadataID &&
            m.ExtendedPayload.size() > static_cast<std::size_t>(pp::MetadataPieceSize)) {
          ++replies;
        }
        return replies == kRequests;
      },
      90s);
  EXPECT_EQ(replies, kRequests);
  EXPECT_EQ(tc->conns().size(), 1u);
}

TEST(PeerConnBacklog, LargeRequestsThenRequestCancelPairsOfAPeerThatDoesNotRead) {
  constexpr std::uint32_t kPieceLen = 128 << 10;
  constexpr std::uint32_t kLarge = 64 << 10;
  constexpr int kLargeRequests = 200;
  constexpr int kPairs = 25'000;
  const FixtureTorrent f = makeTorrent(patternBytes(kPieceLen, 9), kPieceLen);
  std::atomic<int> read{0};
  auto tc = startClient(f, true, countingReads(read));
  RawPeer p = RawPeer::connect(tc->port, f.infoHash, 'c', true, kSmallRcvbuf);
  ASSERT_TRUE(tc->waitConns(1));
  ASSERT_TRUE(p.getUnchoked());
  // 200 distinct 64 KiB blocks: the first sixteen take the connection's whole read budget
  // (1 MiB) and wait for the peer to read them; the rest wait for budget. Then a small request
  // cancelled at once, over and over: each is accepted, queued and rejected.
  std::vector<std::uint8_t> flood;
  for (std::uint32_t i = 0; i < kLargeRequests; ++i) {
    (void)types::Request(0, types::ChunkSpec{i, kLarge}).ToMsg(pp::MessageType::Request).AppendBinary(flood);
  }
  const types::Request tiny(0, types::ChunkSpec{kPieceLen - 16, 16});
  for (int i = 0; i < kPairs; ++i) {
    (void)tiny.ToMsg(pp::MessageType::Request).AppendBinary(flood);
    (void)tiny.ToMsg(pp::MessageType::Cancel).AppendBinary(flood);
  }
  Flood sender(p.s->fd(), std::move(flood));

  const Held most = watchConnection(*tc, read);
  EXPECT_LE(most.pending, static_cast<std::size_t>(kLargeRequests + 1));
  EXPECT_LE(most.queuedReads, most.pending);
  EXPECT_LE(most.waitingReservations, most.pending);
  EXPECT_LE(most.backlog, writeBacklogLimit + 64);
  // Interested, the large requests and the pairs.
  EXPECT_LT(most.read, 1 + kLargeRequests + 2 * kPairs) << "the connection kept reading a peer that takes nothing";

  // Once the peer reads, every large block comes, and every small request is either served (when
  // its cancel came too late) or rejected.
  int large = 0, small = 0, rejects = 0;
  p.readUntil(
      [&](const pp::Message& m) {
        if (m.Keepalive) return false;
        if (m.Type == pp::MessageType::Piece) (m.Piece.size() == kLarge ? large : small) += 1;
        rejects += m.Type == pp::MessageType::Reject;
        return large == kLargeRequests && small + rejects == kPairs;
      },
      90s);
  EXPECT_EQ(large, kLargeRequests);
  EXPECT_EQ(small + rejects, kPairs);
  EXPECT_EQ(tc->conns().size(), 1u);
}

}  // namespace
}  // namespace torrent::testing
