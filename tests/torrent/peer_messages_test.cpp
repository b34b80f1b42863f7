// What a peer's piece announcements, allowed-fast indexes and holepunch messages can make the
// client hold: indexes beyond the torrent, before and after its info is known, and malformed
// extension payloads, from a raw peer on loopback.

#include <gtest/gtest.h>

#include "conn_fixture.h"
#include "download_fixture.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kPieceLen = 16384;

pp::Message indexMsg(pp::MessageType type, std::uint32_t index) {
  pp::Message m;
  m.Type = type;
  m.Index = index;
  return m;
}

std::vector<std::shared_ptr<PeerConn>> connsOf(Client& cl, Torrent& t) {
  std::lock_guard lock(cl._mu);
  return {t.conns.begin(), t.conns.end()};
}

// Waits until the torrent has exactly one connection and f holds for it under the client lock.
// Reading 100,000 messages takes up to 7 s under ThreadSanitizer, and more on a loaded machine.
bool waitOnConn(Client& cl, Torrent& t, const std::function<bool(PeerConn&)>& f) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(cl._mu);
      if (t.conns.size() == 1 && f(**t.conns.begin())) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

bool waitNoConns(Client& cl, Torrent& t) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!connsOf(cl, t).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::vector<int> availability(Client& cl, Torrent& t) {
  std::lock_guard lock(cl._mu);
  std::vector<int> out;
  for (const auto& p : t.pieces) out.push_back(p->relativeAvailability);
  return out;
}

std::vector<std::uint32_t> members(const pieceIndexBitmap& b) {
  std::vector<std::uint32_t> out;
  b.Iterate([&](std::uint32_t i) {
    out.push_back(i);
    return true;
  });
  return out;
}

// Pieces announced before the info is known count only below the piece count once it is: two
// indexes, one of them beyond a two-piece torrent, do not make the peer a holder of every piece.
TEST(PeerPieces, IndexesBeyondTheTorrentAnnouncedBeforeTheInfoAreDropped) {
  const auto f = makeTorrent(patternBytes(2 * kPieceLen - 100, 4), kPieceLen);
  struct Case {
    const char* name;
    std::function<void(RawPeer&)> announce;
  };
  const Case cases[] = {
      {"haves",
       [](RawPeer& p) {
         p.send(indexMsg(pp::MessageType::Have, 0));
         p.send(indexMsg(pp::MessageType::Have, 5));
       }},
      {"bitfield",
       [](RawPeer& p) {
         pp::Message m;
         m.Type = pp::MessageType::Bitfield;
         m.Bitfield = {true, false, false, false, false, true, false, false};
         p.send(m);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto leecher = startDownloadClient(f, false, true);
    auto& cl = *leecher->cl;
    auto& t = *leecher->t;
    auto raw = RawPeer::connect(leecher->port, f.infoHash, 'a', false);
    c.announce(raw);
    ASSERT_TRUE(waitOnConn(cl, t, [](PeerConn& pc) { return pc.peerMinPieces == 6; }));
    ASSERT_FALSE(t.SetInfoBytes(f.infoBytes));
    EXPECT_EQ(availability(cl, t), (std::vector<int>{1, 0}));
    {
      std::lock_guard lock(cl._mu);
      const auto pc = *t.conns.begin();
      EXPECT_EQ(pc->peerHasAllPieces(), std::make_pair(false, true));
      EXPECT_TRUE(t.connsWithAllPieces.empty());
      EXPECT_EQ(members(pc->peerPieces()), std::vector<std::uint32_t>{0});
    }
    raw.s.reset();
    ASSERT_TRUE(waitNoConns(cl, t));
    EXPECT_EQ(availability(cl, t), (std::vector<int>{0, 0}));
    // Closing checks every count is back to zero; a stray one stops the process.
    t.Drop();
    EXPECT_TRUE(t.closed.isSet());
  }
}

// Sends n AllowedFast messages of indexes from first upwards, in one write.
void sendAllowedFast(RawPeer& p, std::uint32_t first, std::uint32_t n) {
  std::vector<std::uint8_t> b;
  for (std::uint32_t i = 0; i < n; ++i) (void)indexMsg(pp::MessageType::AllowedFast, first + i).AppendBinary(b);
  p.sendRaw(b);
}

TEST(PeerAllowedFast, OnlyIndexesOfPiecesAreKept) {
  const auto f = makeTorrent(patternBytes(10 * kPieceLen, 5), kPieceLen);
  auto tc = startClient(f, false);
  auto raw = RawPeer::connect(tc->port, f.infoHash);
  for (std::uint32_t i : {3u, 9u, 10u, 1000u, 0xffffffffu}) raw.send(indexMsg(pp::MessageType::AllowedFast, i));
  sendAllowedFast(raw, 10, 100'000);
  // A Have after them shows they were all read.
  raw.send(indexMsg(pp::MessageType::Have, 7));
  ASSERT_TRUE(waitOnConn(*tc->cl, *tc->t, [](PeerConn& pc) { return pc.peerPieces().Contains(7); }));
  std::lock_guard lock(tc->cl->_mu);
  EXPECT_EQ(members((*tc->t->conns.begin())->peerAllowedFast), (std::vector<std::uint32_t>{3, 9}));
}

TEST(PeerAllowedFast, BeforeTheInfoTheSetIsCappedAndThenTrimmedToThePieces) {
  const auto f = makeTorrent(patternBytes(10 * kPieceLen, 6), kPieceLen);
  auto leecher = startDownloadClient(f, false, true);
  auto& cl = *leecher->cl;
  auto& t = *leecher->t;
  auto raw = RawPeer::connect(leecher->port, f.infoHash);
  sendAllowedFast(raw, 0, 100'000);
  raw.send(indexMsg(pp::MessageType::Have, 4));
  ASSERT_TRUE(waitOnConn(cl, t, [](PeerConn& pc) { return pc.peerPieces().Contains(4); }));
  {
    std::lock_guard lock(cl._mu);
    EXPECT_EQ((*t.conns.begin())->peerAllowedFast.GetCardinality(), maxAllowedFastBeforeInfo);
  }
  ASSERT_FALSE(t.SetInfoBytes(f.infoBytes));
  std::lock_guard lock(cl._mu);
  ASSERT_EQ(t.conns.size(), 1u);
  EXPECT_EQ(members((*t.conns.begin())->peerAllowedFast),
            (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// While the peer chokes us, we expect blocks exactly when a request lies in an allowed-fast piece,
// whichever of the two sets is the larger.
TEST(PeerAllowedFast, ExpectingChunksWhileChoked) {
  const auto f = makeTorrent(patternBytes(10 * kPieceLen, 8), 2 * kPieceLen);  // 2 chunks a piece
  auto tc = startClient(f, false);
  struct Case {
    std::vector<std::uint32_t> allowedFast;
    std::vector<RequestIndex> requests;
    bool expecting;
  };
  const Case cases[] = {
      {{}, {0, 1}, false},
      {{2}, {3, 6}, false},
      {{2}, {4}, true},
      {{2}, {5}, true},
      {{0, 1, 2, 3, 4}, {9}, true},
      {{0, 1, 2, 3}, {8, 9}, false},
      {{4}, {0, 1, 2, 3, 9}, true},
      {{4}, {0, 1, 2, 3, 7}, false},
  };
  std::lock_guard lock(tc->cl->_mu);
  for (const auto& c : cases) {
    PeerConn p;
    p.t = tc->t.get();
    p.Interested = true;
    p.peerChoking = true;
    for (auto i : c.allowedFast) p.peerAllowedFast.Add(i);
    for (auto r : c.requests) p.Requests.Add(r);
    EXPECT_EQ(p.expectingChunks(), c.expecting) << ::testing::PrintToString(c.allowedFast) << " "
                                                << ::testing::PrintToString(c.requests);
  }
}

// Blocks are read into the torrent's chunk buffers: one longer than a chunk is refused before
// it is read, and the connection ends.
TEST(PeerPieceMessages, BlockLongerThanAChunkIsRefused) {
  const auto f = makeTorrent(patternBytes(10 * 2 * kPieceLen, 9), 2 * kPieceLen);
  auto tc = startClient(f, false);
  auto raw = RawPeer::connect(tc->port, f.infoHash);
  pp::Message m;
  m.Type = pp::MessageType::Piece;
  m.Piece.assign(kPieceLen + 1, 0xab);
  raw.send(m);
  EXPECT_TRUE(raw.closedByPeer());
  EXPECT_TRUE(tc->logs->waitFor("main read loop: piece data longer than expected")) << tc->logs->all();
}

pp::Message holepunchMsg(std::vector<std::uint8_t> payload) {
  pp::Message m;
  m.Type = pp::MessageType::Extended;
  m.ExtendedID = 3;
  m.ExtendedPayload = std::move(payload);
  return m;
}

TEST(PeerHolepunch, MalformedMessagesEndTheConnectionWellFormedOnesDoNot) {
  const auto f = makeTorrent(patternBytes(10 * kPieceLen, 7), kPieceLen);
  auto tc = startClient(f, true);
  const std::vector<std::uint8_t> v4 = {1, 0, 127, 0, 0, 1, 0x1a, 0xe1, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> payload;
    const char* wantError;  // none: the connection stays
  };
  std::vector<std::uint8_t> trailing = v4;
  trailing.push_back(0);
  std::vector<std::uint8_t> v6(24, 0);
  v6[1] = 1;
  const Case cases[] = {
      {"11 bytes", std::vector<std::uint8_t>(v4.begin(), v4.end() - 1),
       "unmarshalling ut_holepunch message: buffer too small to be valid"},
      {"ipv6 in 12 bytes", {1, 1, 127, 0, 0, 1, 0x1a, 0xe1, 0, 0, 0, 0},
       "unmarshalling ut_holepunch message: not enough bytes"},
      {"trailing byte", trailing, "unmarshalling ut_holepunch message: 1 trailing unused bytes"},
      {"unknown address type", {1, 7, 127, 0, 0, 1, 0x1a, 0xe1, 0, 0, 0, 0},
       "unmarshalling ut_holepunch message: unhandled addr type value 7"},
      {"ipv4 connect", v4, nullptr},
      {"ipv6 rendezvous", v6, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = RawPeer::connect(tc->port, f.infoHash);
    ASSERT_TRUE(tc->waitConns(1));
    raw.send(holepunchMsg(c.payload));
    if (c.wantError) {
      EXPECT_TRUE(raw.closedByPeer());
      EXPECT_TRUE(tc->logs->waitFor(c.wantError)) << tc->logs->all();
    } else {
      raw.send(indexMsg(pp::MessageType::Have, 2));
      EXPECT_TRUE(waitOnConn(*tc->cl, *tc->t, [](PeerConn& pc) { return pc.peerPieces().Contains(2); }));
    }
    raw.s.reset();
    ASSERT_TRUE(tc->waitConns(0));
  }
}

}  // namespace
}  // namespace torrent::testing
