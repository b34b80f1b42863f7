// Peer connections on loopback: hostile peers against a seeding client, the exact-match rule for
// received blocks, admission (half-open limits, candidate order, the worst connection, banned
// addresses), the accept loop's back-off, and tasks that end with the client.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "base/format.h"
#include "conn_fixture.h"
#include "torrent/rate/rate.h"
#include "torrent/vars.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

// One misdeed and its expected outcome: act runs on a fresh connection, after an unchoke when
// unchokeFirst is set, and wantError must appear in the client's log. A case that leaves fast out
// connects with the fast extension.
struct HostileCase {
  const char* name;
  bool unchokeFirst;
  std::function<void(RawPeer&)> act;
  const char* wantError;
  bool fast = true;
};

// One seeding client goes through all the cases while a bystander stays connected. The connection
// count must go from 1 to 2 and back to 1 for each case, so dropping both connections fails the
// test just as dropping neither does.
TEST(PeerConnHostile, EachMisdeedDropsOnlyThatConnection) {
  // Pieces are 16384 bytes long, so a begin of 16384 + 16 gives the 16400 in the second message.
  // The length prefix 00 10 00 01 is 1048577, one more than 1 MiB. The overflowing request would
  // end at 10000 + 16384 = 26384, past the end of piece 9.
  const std::vector<HostileCase> cases = {
      {"piece never requested", false, [](RawPeer& p) { p.send(pieceMsg(0, 0, kPieceLen)); },
       "main read loop: receiving chunk: received unexpected chunk"},
      {"piece begin outside the piece", false, [](RawPeer& p) { p.send(pieceMsg(0, kPieceLen + 16, 16)); },
       "receiving chunk: chunk begins beyond end of piece (16400 >= 16384)"},
      {"piece running past the piece", false, [](RawPeer& p) { p.send(pieceMsg(0, kPieceLen - 8, kPieceLen)); },
       "receiving chunk: received unexpected chunk"},
      {"piece of a piece beyond the torrent", false, [](RawPeer& p) { p.send(pieceMsg(10, 0, 16)); },
       "receiving chunk: chunk index 10, torrent num pieces 10"},
      {"oversized length prefix", false, [](RawPeer& p) { p.sendRaw({0x00, 0x10, 0x00, 0x01, 7, 0, 0}); },
       "main read loop: message too long"},
      {"bitfield of the wrong length", false,
       [](RawPeer& p) {
         pp::Message m = msgOf(pp::MessageType::Bitfield);
         // 24 flags pack into 3 bytes, while ten pieces need only 2.
         m.Bitfield.assign(24, true);
         p.send(m);
       },
       "main read loop: bitfield of 3 bytes for 10 pieces"},
      {"have beyond the torrent", false,
       [](RawPeer& p) {
         pp::Message m = msgOf(pp::MessageType::Have);
         // Indices run from 0 to 9, so 10 is the first one out of range.
         m.Index = 10;
         p.send(m);
       },
       "main read loop: invalid piece"},
      {"request overflowing its piece", true, [](RawPeer& p) { p.send(requestMsg(9, 10000, kPieceLen)); },
       "on reading request {9 {10000 16384}}: chunk overflows piece"},
      {"duplicate request flood", true,
       [](RawPeer& p) {
         std::vector<std::uint8_t> flood;
         // Every copy names the same one-byte block, and all go out in one write, so that a repeat
         // meets a request still waiting for its answer.
         for (int i = 0; i < 200; ++i) (void)requestMsg(3, 0, 1).AppendBinary(flood);
         p.sendRaw(flood);
       },
       "received duplicate request with fast enabled"},
      {"garbage after the handshake", false, [](RawPeer& p) { p.sendRaw({0, 0, 0, 3, 0xfe, 0x55, 0xaa}); },
       "main read loop: unknown message type"},
      {"fast message without the fast extension", false,
       [](RawPeer& p) { p.send(msgOf(pp::MessageType::HaveAll)); },
       "received fast extension message (type=HaveAll) but extension is disabled", false},
      {"reject of a request never made", false,
       [](RawPeer& p) {
         // A reject carries the same index, begin and length as a request, so changing the type of
         // a request message is enough.
         pp::Message m = requestMsg(4, 0, 16384);
         m.Type = pp::MessageType::Reject;
         p.send(m);
       },
       "received invalid reject for request {4 {0 16384}}"},
  };
  auto tc = startClient(tenPieces(), true);
  RawPeer bystander = RawPeer::connect(tc->port, tc->f.infoHash, 'b');
  ASSERT_TRUE(tc->waitConns(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer p = RawPeer::connect(tc->port, tc->f.infoHash, 'h', c.fast);
    // The hostile connection must be counted as admitted before it acts; otherwise a refusal at
    // the door could pass for a drop caused by the misdeed.
    ASSERT_TRUE(tc->waitConns(2));
    if (c.unchokeFirst) getUnchoked(p);
    c.act(p);
    EXPECT_TRUE(p.closedByPeer());
    EXPECT_TRUE(tc->logs->waitFor(c.wantError)) << c.wantError;
    // The next case expects exactly two connections, so this one has to be gone from the torrent
    // first, not merely closed on the peer's side.
    ASSERT_TRUE(tc->waitConns(1));
    EXPECT_TRUE(tc->storageIntact());
  }
  // The bystander is still served: it is unchoked and gets a block.
  getUnchoked(bystander);
  // Offset 100 of piece 2 is byte 2 * 16384 + 100 = 32868 of the torrent, and the block ends
  // before byte 32918.
  bystander.send(requestMsg(2, 100, 50));
  std::vector<std::uint8_t> got;
  bystander.readUntil([&](const pp::Message& m) {
    if (!m.Keepalive && m.Type == pp::MessageType::Piece) got = m.Piece;
    return !got.empty();
  });
  const auto want = std::vector<std::uint8_t>(tc->f.data.begin() + 2 * kPieceLen + 100,
                                              tc->f.data.begin() + 2 * kPieceLen + 150);
  EXPECT_EQ(got, want);
  EXPECT_EQ(tc->conns().size(), 1u);
}

// Uploads are slowed so that requests pile up, and the client must turn the surplus away with
// rejects while keeping the connection. The peer counts what comes back and looks at the client's
// queue at each message.
TEST(PeerConnHostile, RequestFloodStaysWithinTheQueue) {
  // Uploads trickle (one 16-byte block a second), so the queue fills.
  auto tc = startClient(tenPieces(), true,
                        [](ClientConfig& c) { c.UploadRateLimiter = std::make_shared<rate::Limiter>(16, 16); });
  RawPeer p = RawPeer::connect(tc->port, tc->f.infoHash);
  ASSERT_TRUE(tc->waitConns(1));
  getUnchoked(p);
  // 3000 distinct small requests in one burst: at most 1024 wait at once, the rest are rejected.
  std::vector<std::uint8_t> flood;
  // The pairs of piece and begin are all different: i = 2999 asks for piece 9 at 299 * 16 = 4784,
  // still well inside the piece. Repeats would be an error that ends the connection instead of
  // filling the queue.
  for (std::uint32_t i = 0; i < 3000; ++i) (void)requestMsg(i % 10, (i / 10) * 16, 16).AppendBinary(flood);
  p.sendRaw(flood);
  int pieces = 0, rejects = 0;
  std::size_t maxPending = 0;
  const bool ended = p.readUntil(
      [&](const pp::Message& m) {
        if (m.Keepalive) return false;
        pieces += m.Type == pp::MessageType::Piece;
        rejects += m.Type == pp::MessageType::Reject;
        if (auto cs = tc->conns(); !cs.empty()) {
          // peerRequests belongs to the client's state and changes while the connection works, so
          // its size is read under the client lock.
          std::lock_guard lock(tc->cl->_mu);
          maxPending = std::max(maxPending, cs.front()->peerRequests.size());
        }
        // 3000 - 1024 - 5 = 1971 rejects are enough: the five leave room for requests that find a
        // place freed by a block uploaded during the burst.
        return rejects >= 3000 - localClientReqq - 5;
      },
      30s);
  EXPECT_FALSE(ended);
  EXPECT_GE(rejects, 3000 - localClientReqq - 5);
  EXPECT_LE(rejects, 3000 - localClientReqq + pieces);
  EXPECT_LE(maxPending, static_cast<std::size_t>(localClientReqq));
  EXPECT_EQ(tc->conns().size(), 1u);
}

// The block a connection asked for, and only that block, reaches storage.
TEST(PeerConnReceive, OnlyTheExactRequestedBlockIsWritten) {
  // A peer offers everything, waits for the client's first request and answers it with a block
  // that is too short, starts too late or fits exactly. Only the last may complete the piece; the
  // others must end the connection and leave the piece untouched.
  auto tc = startClient(tenPieces(), false);
  struct Case {
    const char* name;
    std::uint32_t begin;
    std::size_t length;  // 0: up to the end of the requested block
    bool written;
  };
  const std::vector<Case> cases = {
      {"shorter block", 0, 100, false},
      {"block starting inside the chunk", 8, 0, false},
      {"exact block", 0, 0, true},
  };
  char tag = 'a';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer p = RawPeer::connect(tc->port, tc->f.infoHash, tag++);
    p.send(msgOf(pp::MessageType::HaveAll));
    p.send(msgOf(pp::MessageType::Unchoke));
    ASSERT_TRUE(tc->waitConns(1));
    // Wait for the read loop to take the have-all and the unchoke.
    for (int i = 0; i < 500; ++i) {
      {
        // The lock is taken for one look and dropped before the sleep, so the client can get on
        // with the messages in between.
        std::lock_guard lock(tc->cl->_mu);
        if (!(*tc->t->conns.begin())->peerChoking) break;
      }
      std::this_thread::sleep_for(5ms);
    }
    {
      std::lock_guard lock(tc->cl->_mu);
      ASSERT_FALSE((*tc->t->conns.begin())->peerChoking);
    }
    // The client's own first request: a whole piece, one chunk.
    std::optional<std::uint32_t> piece;
    std::uint32_t length = 0;
    // Only a request that starts at 0 is taken, because the sizes below are worked out from a
    // whole chunk beginning there.
    p.readUntil([&](const pp::Message& m) {
      if (!m.Keepalive && m.Type == pp::MessageType::Request && m.Begin == 0) {
        piece = m.Index;
        length = m.Length;
      }
      return piece.has_value();
    });
    ASSERT_TRUE(piece);
    // With a requested length of 16384, the three cases send 100, 16384 - 8 = 16376 and 16384
    // bytes.
    const std::size_t n = c.length != 0 ? c.length : length - c.begin;
    pp::Message m = pieceMsg(*piece, c.begin, n);
    // The bytes are the torrent's real data for that range, so a refusal is due to the block's
    // bounds and not to its content.
    std::copy_n(tc->f.data.begin() + *piece * kPieceLen + c.begin, n, m.Piece.begin());
    p.send(m);
    if (c.written) {
      bool complete = false;
      for (int i = 0; i < 500 && !complete; ++i) {
        std::this_thread::sleep_for(10ms);
        // The block is the piece's only chunk, so once it is stored and has passed the hash check
        // the piece is complete. Both happen after the send returns, hence the polling for up to 5
        // s.
        complete = tc->t->PieceState(static_cast<int>(*piece)).Completion.Complete;
      }
      EXPECT_TRUE(complete);
    } else {
      EXPECT_TRUE(p.closedByPeer());
      EXPECT_TRUE(tc->logs->waitFor("receiving chunk: received unexpected chunk"));
      ASSERT_TRUE(tc->waitConns(0));
      std::lock_guard lock(tc->cl->_mu);
      // No dirty chunk means the refused block was not recorded as received, so a later correct
      // block can still fill the piece.
      EXPECT_EQ(tc->t->piece(static_cast<int>(*piece)).numDirtyChunks(), 0);
    }
  }
}

// Connections made without sockets, for the admission rules.
std::shared_ptr<PeerConn> fakeConn(Torrent& t, bool outgoing, const char* discovery, std::chrono::seconds age,
                                   std::string addr) {
  // There is no socket, reader or writer behind this connection; only the fields that the
  // admission rules look at are filled in. The torrent is held by plain pointer and has to outlive
  // the connection.
  auto c = std::make_shared<PeerConn>();
  c->t = &t;
  c->_stats.ChunksWritten.Add(1);  // it has moved data; idle ones clear this
  c->outgoing = outgoing;
  c->Discovery = discovery;
  // The age is set by moving the handshake back in time, so a test can have a connection a minute
  // old without waiting.
  c->completedHandshake = Clock::now() - age;
  // addr has to be an IP literal, because the parse result is used without a check.
  c->RemoteAddr = std::make_shared<ipPortAddr>(*net::ParseIP(addr), 6881);
  // The letter follows the number of connections already inserted, so making and inserting one at
  // a time gives different IDs, while two made before either is inserted share one.
  c->PeerID = rawPeerID(static_cast<char>('A' + t.conns.size()));
  return c;
}

// Gives each test a client that accepts nobody and a torrent of ten pieces, all wanted. Tests put
// made-up connections straight into the torrent's set and call the admission rules directly. They
// hold the client lock while they do so, as the client's own code would, and must have released it
// before TearDown takes it.
class Admission : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = loopbackConnConfig(logs);
    cfg->AcceptPeerConnections = false;
    cl = std::make_shared<Client>(cfg);
    // A client made without Client::New has no peer ID of its own, and a candidate whose ID (all
    // zeros when unknown) equals ours is never dialled: give it one, as New does.
    const std::string_view id = "-OT0001-admission000";
    std::copy(id.begin(), id.end(), cl->peerID.begin());
    f = tenPieces();
    // With the info bytes supplied here, the torrent knows its pieces from the start and needs no
    // metadata from peers.
    t = cl->AddTorrentOpt(AddTorrentOpts{f.infoHash, storage::NewMemory(), 0, f.infoBytes}).first;
    t->DownloadAll();
    // The initial checks of the empty storage end with every piece wanted.
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(cl->_mu);
        // A piece still being checked is not yet pending, and whether connections are wanted
        // depends on what is missing. Starting before all ten pieces are pending would make the
        // results depend on timing.
        if (static_cast<int>(t->_pendingPieces.GetCardinality()) == t->numPieces()) break;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  void TearDown() override {
    std::lock_guard lock(cl->_mu);
    // The loop walks a copy because erasing from the set would upset a walk over the set itself. A
    // second call finds the set empty and does nothing.
    for (auto& c : std::vector<std::shared_ptr<PeerConn>>(t->conns.begin(), t->conns.end())) {
      c->closed.set();
      t->conns.erase(c);
    }
  }
  std::shared_ptr<LogCapture> logs = std::make_shared<LogCapture>();
  std::shared_ptr<ClientConfig> cfg;
  std::shared_ptr<Client> cl;
  FixtureTorrent f;
  std::shared_ptr<Torrent> t;
};

TEST_F(Admission, HalfOpenLimit) {
  std::lock_guard lock(cl->_mu);
  t->maxEstablishedConns = 50;
  for (int i = 0; i < 10; ++i) {
    // The first eight are incoming and the last two outgoing, ten connections in all.
    t->conns.insert(fakeConn(*t, i >= 8, i < 8 ? "I" : "Tr", 1s, "10.0.0." + std::to_string(i + 1)));
  }
  // The headroom is 50 - 10 = 40, and 8 - 25 is negative, so the sum is 5 + 40 = 45 before the cap
  // cuts it to 25.
  EXPECT_EQ(t->maxHalfOpen(), 25);  // min(max(5, 8 - 25) + 40, 25)
  t->maxEstablishedConns = 12;
  EXPECT_EQ(t->maxHalfOpen(), 7);  // max(5, 8 - 6) + 2
  // Half of 8 is 4, so max(5, 8 - 4) stays 5, and being two over the quota brings it down to 3.
  t->maxEstablishedConns = 8;
  EXPECT_EQ(t->maxHalfOpen(), 3);  // headroom of -2 lowers the limit
}

// A dialer that never connects until its context ends, and remembers what it was asked.
class StallingDialer final : public dialer::T {
 public:
  // The address is noted under the lock, which is released before the wait; otherwise one stalled
  // dial would block the others and every snapshot. The error returned is the context's own, as
  // from a dial that was cancelled.
  net::Result<net::ConnPtr> Dial(const ostrim::Context& ctx, std::string_view addr) override {
    {
      std::lock_guard lock(mu);
      dialled.emplace_back(addr);
    }
    ctx.wait();
    return std::unexpected(ctx.err());
  }
  std::string DialerNetwork() const override { return "tcp"; }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mu);
    return dialled;
  }
  std::mutex mu;
  std::vector<std::string> dialled;
};

// Eight ranked candidates wait without a dialer, then one is added and five may be tried at once.
// The test checks who was picked, who stayed behind, and that closing the client gives every slot
// back.
TEST_F(Admission, CandidatesAreDialledBestFirstWithinTheHalfOpenLimit) {
  auto d = std::make_shared<StallingDialer>();
  {
    std::lock_guard lock(cl->_mu);
    t->maxEstablishedConns = 4;
    // The priority is the last digit of the port, so ports 6881 to 6888 give candidates 1 to 8 the
    // priorities 1 to 8.
    t->peers.getPrio = [](const PeerInfo& p) { return static_cast<std::uint32_t>(p.addrString().back() - '0'); };
    // No dialer yet: candidates wait in the reserve, ranked.
    for (int i = 1; i <= 8; ++i) {
      PeerInfo p;
      p.Addr = std::make_shared<ipPortAddr>(*net::ParseIP("10.1.0." + std::to_string(i)), 6880 + i);
      p.Source = "Tr";
      // Candidate 2 would rank near the bottom by priority, so its being dialled shows that trust
      // comes first.
      p.Trusted = i == 2;
      EXPECT_TRUE(t->addPeer(p));
    }
    EXPECT_EQ(t->peers.Len(), 8);
  }
  cfg->HalfOpenConnsPerTorrent = 5;  // below max(5, 0 - 2) + 4 - 0
  cl->AddDialer(d);
  {
    std::lock_guard lock(cl->_mu);
    (void)t->openNewConns();
    EXPECT_EQ(t->numHalfOpenAddrs(), 5);
    EXPECT_EQ(cl->numHalfOpen, 5);
    // All five slots are taken by dials that do not finish, so another call starts none.
    EXPECT_EQ(t->openNewConns(), 0);
    // The least promising stay in the reserve.
    std::vector<std::string> left;
    t->peers.Each([&](const PeerInfo& p) { left.push_back(p.addrString()); });
    // Candidate 2 went by trust and 8, 7, 6 and 5 by priority, which leaves 1, 3 and 4, listed
    // from the lowest up.
    EXPECT_EQ(left, (std::vector<std::string>{"10.1.0.1:6881", "10.1.0.3:6883", "10.1.0.4:6884"}));
  }
  // A slot is counted before its dial reaches the dialer, so the addresses are awaited separately
  // from the counts above.
  for (int i = 0; i < 500 && d->snapshot().size() < 5; ++i) std::this_thread::sleep_for(10ms);
  // Trusted first, then the higher priority (the dials themselves run at once, in any order).
  auto dialled = d->snapshot();
  std::sort(dialled.begin(), dialled.end());
  EXPECT_EQ(dialled, (std::vector<std::string>{"10.1.0.2:6882", "10.1.0.5:6885", "10.1.0.6:6886",
                                                "10.1.0.7:6887", "10.1.0.8:6888"}));
  cl->Close();  // ends the stalled dials
  std::lock_guard lock(cl->_mu);
  // By the time Close returns, the cancelled dials must have given back their places in both the
  // client's count and the torrent's own list.
  EXPECT_EQ(cl->numHalfOpen, 0);
  EXPECT_TRUE(t->halfOpen.empty());
}

TEST_F(Admission, FullTorrentDropsTheWorstConnection) {
  std::lock_guard lock(cl->_mu);
  t->maxEstablishedConns = 4;
  std::vector<std::shared_ptr<PeerConn>> in;
  for (int i = 0; i < 3; ++i) {
    // The ages are 10, 11 and 12 s, so in[2] is the oldest incoming connection.
    in.push_back(fakeConn(*t, false, "I", std::chrono::seconds(10 + i), "10.2.0." + std::to_string(i + 1)));
    t->conns.insert(in.back());
  }
  auto out0 = fakeConn(*t, true, "Tr", 30s, "10.2.0.9");
  t->conns.insert(out0);
  // The quota of 4 allows two each way. Three incoming are already over that share, so another one
  // is unwelcome, while the single outgoing one leaves room for a second.
  EXPECT_FALSE(t->wantIncomingConns());
  EXPECT_TRUE(t->wantOutgoingConns());  // three incoming against one outgoing
  // A new incoming connection finds no connection bad enough.
  auto newIn = fakeConn(*t, false, "I", 0s, "10.2.0.20");
  EXPECT_EQ(t->addPeerConn(newIn).message(), "don't want conn");
  // A new outgoing one evicts the worst incoming: the oldest.
  auto newOut = fakeConn(*t, true, "Tr", 0s, "10.2.0.21");
  // A false result is an empty error: the connection was admitted.
  EXPECT_FALSE(t->addPeerConn(newOut));
  EXPECT_TRUE(in[2]->closed.isSet());
  EXPECT_FALSE(t->conns.contains(in[2]));
  EXPECT_TRUE(t->conns.contains(newOut));
  // The newcomer took the evicted connection's place, so the total stays at the quota.
  EXPECT_EQ(t->conns.size(), 4u);
}

TEST_F(Admission, WastefulOrOldConnectionsAreBad) {
  std::lock_guard lock(cl->_mu);
  t->maxEstablishedConns = 2;
  auto young = fakeConn(*t, true, "Tr", 5s, "10.3.0.1");
  auto waster = fakeConn(*t, true, "Tr", 5s, "10.3.0.2");
  t->conns.insert(young);
  t->conns.insert(waster);
  // Both are only 5 s old and have wasted nothing, so a full torrent alone makes no connection
  // bad.
  EXPECT_EQ(t->worstBadConn({}), nullptr);
  // Six wasted blocks against five useful ones make the connection bad. One more useful block
  // brings it to 6 against 6, and it is no longer bad: waste has to outnumber use.
  waster->_stats.ChunksReadWasted.Add(6);
  waster->_stats.ChunksReadUseful.Add(5);
  EXPECT_EQ(t->worstBadConn({}), waster);
  waster->_stats.ChunksReadUseful.Add(1);
  EXPECT_EQ(t->worstBadConn({}), nullptr);
  young->completedHandshake = Clock::now() - 61s;
  // The oldest is in the worse half of the quota and over a minute old.
  EXPECT_EQ(t->worstBadConn({}), young);
}

// Who answers for a piece that failed its check, by the suppliers it had.
TEST_F(Admission, FailedPieceBlamesItsSoleUntrustedSupplier) {
  // A connection that delivered data for the piece; departed ones are closed and removed before
  // the check runs.
  struct Supplier {
    const char* ip;
    bool trusted = false;
    bool departed = false;  // closed before the check
  };
  // banned and blamed are separate results: the suppliers can be counted bad although nobody is
  // banned, as when two untrusted ones leave the culprit open.
  struct Case {
    const char* name;
    std::vector<Supplier> suppliers;
    bool copyError = false;
    std::vector<std::string> banned;  // empty: nobody blamed
    bool blamed = true;               // the suppliers are forgotten and counted bad
  };
  // A ban needs exactly one untrusted supplier. A trusted one beside it does not cloud the matter,
  // but a second untrusted one does. When the storage cannot deliver the piece, the failure says
  // nothing about the data, so nobody is blamed.
  const std::vector<Case> cases = {
      {"one untrusted supplier", {{"10.10.0.1"}}, false, {"10.10.0.1"}},
      {"one untrusted and one trusted", {{"10.10.0.1"}, {"10.10.0.2", true}}, false, {"10.10.0.1"}},
      {"two untrusted", {{"10.10.0.1"}, {"10.10.0.2"}}, false, {}},
      {"one untrusted that left before the check", {{"10.10.0.1", false, true}}, false, {"10.10.0.1"}},
      {"a trusted one alone", {{"10.10.0.2", true}}, false, {}},
      {"the storage failed to give the piece", {{"10.10.0.1"}}, true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::lock_guard lock(cl->_mu);
    // The cases share one client, so bans left by an earlier case would show up in this one's
    // result.
    cl->badPeerIPs.reset();
    const auto badBefore = t->stats.PiecesDirtiedBad.Int64();
    auto& piece = *t->pieces[0];
    piece.unpendChunkIndex(0);
    std::vector<std::shared_ptr<PeerConn>> open;
    for (const auto& sup : c.suppliers) {
      auto conn = fakeConn(*t, true, "Tr", 1s, sup.ip);
      conn->trusted = sup.trusted;
      t->conns.insert(conn);
      t->addDirtier(conn.get(), 0);
      // Removing the connection before the check shows that the piece itself remembers its
      // suppliers: the address must still be banned though no connection is left.
      if (sup.departed) {
        conn->close();
        t->deletePeerConn(conn);
      } else {
        open.push_back(conn);
      }
    }
    // Piece 0 is reported as failed, and the error tells why: an empty one means the data was read
    // and did not match, an EOF that it could not be read.
    t->pieceHashed(0, false, c.copyError ? io::ErrEOF() : Error());
    EXPECT_EQ(cl->badPeerIPs ? std::vector<std::string>(cl->badPeerIPs->begin(), cl->badPeerIPs->end())
                             : std::vector<std::string>{},
              c.banned);
    EXPECT_EQ(piece.hasDirtiers(), !c.blamed);
    EXPECT_EQ(t->stats.PiecesDirtiedBad.Int64(), badBefore + (c.blamed ? 1 : 0));
    for (const auto& conn : open) {
      EXPECT_EQ(conn->_stats.PiecesDirtiedBad.Int64(), c.blamed ? 1 : 0);
      EXPECT_EQ(conn->peerTouchedPieces.empty(), c.blamed);
      // Only the banned lose their connection.
      const bool banned =
          std::find(c.banned.begin(), c.banned.end(), net::ipString(*conn->remoteIp())) != c.banned.end();
      // Being counted bad does not cost a connection by itself; only a supplier whose address was
      // banned is dropped.
      EXPECT_EQ(t->conns.contains(conn), !banned);
    }
    for (const auto& conn : open) {
      // The banned connection is closed already, so only the others are closed here. All must
      // leave the torrent, because the next case starts from fresh connections at the same
      // addresses.
      if (!conn->closed.isSet()) conn->close();
      t->deletePeerConn(conn);
    }
    // A storage failure leaves the suppliers on record, so the piece is emptied by hand.
    piece.departedDirtiers.clear();
    piece.dirtiers.clear();
  }
}

TEST_F(Admission, ConnectionsThatMoveNoDataAreBadAfterAGrace) {
  std::lock_guard lock(cl->_mu);
  t->maxEstablishedConns = 2;
  auto busy = fakeConn(*t, false, "I", 30s, "10.3.1.1");
  auto idle = fakeConn(*t, false, "I", 1s, "10.3.1.2");
  // This takes back the one written block that fakeConn credits, so the connection has moved no
  // data at all, while busy keeps its credit.
  idle->_stats.ChunksWritten = Count(0);
  t->conns.insert(busy);
  t->conns.insert(idle);
  // At 1 s old the idle connection is still within its grace. The quota of 2 is full and nobody is
  // bad, so no incoming connection is wanted.
  EXPECT_EQ(t->worstBadConn({}), nullptr);
  EXPECT_FALSE(t->wantIncomingConns());
  idle->completedHandshake = Clock::now() - idleConnGrace - 1s;
  EXPECT_EQ(t->worstBadConn({}), idle);
  // The torrent is as full as before, but a connection that may be evicted makes room for another.
  EXPECT_TRUE(t->wantIncomingConns());
  // Any block or metadata piece either way counts as data.
  const std::function<void(ConnStats&)> moves[] = {
      [](ConnStats& s) { s.ChunksRead.Add(1); },
      [](ConnStats& s) { s.ChunksWritten.Add(1); },
      [](ConnStats& s) { s.MetadataChunksRead.Add(1); },
  };
  for (const auto& move : moves) {
    // The counters are cleared before each move, so each kind of traffic has to save the
    // connection by itself. The handshake stays past the grace all along.
    idle->_stats = ConnStats{};
    move(idle->_stats);
    EXPECT_EQ(t->worstBadConn({}), nullptr);
  }
}

TEST_F(Admission, BannedAndBlockedAddressesAreRefused) {
  std::lock_guard lock(cl->_mu);
  cl->banPeerIP(*net::ParseIP("10.4.0.1"));
  PeerInfo p;
  p.Addr = std::make_shared<ipPortAddr>(*net::ParseIP("10.4.0.1"), 6881);
  p.Source = "Tr";
  // The counter is not tied to this client and may already have moved, so the test compares it
  // with its value beforehand.
  const auto before = torrentVars().Value("peers not added because of bad addr");
  EXPECT_FALSE(t->addPeer(p));
  EXPECT_EQ(torrentVars().Value("peers not added because of bad addr"), before + 1);
  EXPECT_EQ(t->peers.Len(), 0);
  // This address is not banned; port 0 alone gets it refused, as nobody can be dialled there.
  p.Addr = std::make_shared<ipPortAddr>(*net::ParseIP("10.4.0.2"), 0);
  EXPECT_FALSE(t->addPeer(p));
}

PeerInfo candidateAt(PeerRemoteAddrPtr addr) {
  PeerInfo p;
  p.Addr = std::move(addr);
  p.Source = "Tr";
  return p;
}

TEST_F(Admission, SwarmListingsAndCounts) {
  // A connection over a real socket: its socket's remote address is what the peer counts count.
  auto l = net::ListenTCP("tcp4", "127.0.0.1", 0);
  ASSERT_TRUE(l);
  // The dial succeeds although nobody calls Accept, because the system completes the TCP handshake
  // for a listening socket.
  auto nc = net::DialTCP(ostrim::Context::Background(), *net::ParseIP("127.0.0.1"),
                         static_cast<std::uint16_t>(addrPortOrZero(*(*l)->Addr())));
  ASSERT_TRUE(nc);
  const auto a = candidateAt(std::make_shared<ipPortAddr>(*net::ParseIP("10.5.0.1"), 6881));
  const auto b = candidateAt(std::make_shared<ipPortAddr>(*net::ParseIP("10.5.0.2"), 6881));
  const auto c = candidateAt(std::make_shared<ipPortAddr>(*net::ParseIP("10.5.0.3"), 6881));
  // This candidate has the same address as the socket given to haveAll below, which makes it an
  // overlap for the peer count to find.
  const auto shared = candidateAt((*nc)->RemoteAddr());
  EXPECT_EQ(t->AddPeers({a, b, c, shared}), 4);
  EXPECT_EQ(t->AddPeers({a}), 0);  // the same candidate again
  std::shared_ptr<PeerConn> partial;
  {
    std::lock_guard lock(cl->_mu);
    auto haveAll = fakeConn(*t, true, "Tr", 1s, "10.6.0.1");
    haveAll->peerSentHaveAll = true;
    haveAll->conn = *nc;
    auto fullBitfield = fakeConn(*t, true, "Tr", 1s, "10.6.0.2");
    // Holding all ten pieces makes this peer a seeder just as a have-all does, so two of the three
    // connections count as connected seeders.
    for (std::uint32_t i = 0; i < 10; ++i) fullBitfield->_peerPieces.Add(i);
    partial = fakeConn(*t, false, "I", 1s, "10.6.0.3");
    partial->_peerPieces.Add(1);
    partial->headerEncrypted = true;
    for (const auto& conn : {haveAll, fullBitfield, partial}) t->conns.insert(conn);
  }
  auto st = t->Stats();
  EXPECT_EQ(st.PendingPeers, 4);
  EXPECT_EQ(st.ActivePeers, 3);
  EXPECT_EQ(st.ConnectedSeeders, 2);
  EXPECT_EQ(st.HalfOpenPeers, 0);
  EXPECT_EQ(st.TotalPeers, 4);  // the candidates; the connected one shares an address with one
  const auto swarm = t->KnownSwarm();
  // Four waiting candidates and three connections make seven. The listing does not merge the
  // shared one, since its RemoteAddr differs from the candidate's.
  EXPECT_EQ(swarm.size(), 7u);
  const auto it = std::find_if(swarm.begin(), swarm.end(),
                               [](const PeerInfo& p) { return p.addrString() == "10.6.0.3:6881"; });
  ASSERT_NE(it, swarm.end());
  EXPECT_EQ(it->Id, partial->PeerID);
  EXPECT_EQ(it->Source, "I");
  EXPECT_TRUE(it->SupportsEncryption);
  EXPECT_FALSE(it->Trusted);
  EXPECT_EQ(t->PeerConns().size(), 3u);
  EXPECT_TRUE(t->WebseedPeerConns().empty());

  // A new dialer is put to work at once on the candidates waiting for one.
  auto d = std::make_shared<StallingDialer>();
  cl->AddDialer(d);
  st = t->Stats();
  EXPECT_EQ(st.PendingPeers, 0);
  // The four candidates moved from waiting to half-open, so the total and the size of the listing
  // stay as they were.
  EXPECT_EQ(st.HalfOpenPeers, 4);
  EXPECT_EQ(st.TotalPeers, 4);
  EXPECT_EQ(t->KnownSwarm().size(), 7u);
  for (int i = 0; i < 500 && d->snapshot().size() < 4; ++i) std::this_thread::sleep_for(10ms);
  auto dialled = d->snapshot();
  std::sort(dialled.begin(), dialled.end());
  EXPECT_EQ(dialled, (std::vector<std::string>{"10.5.0.1:6881", "10.5.0.2:6881", "10.5.0.3:6881", shared.addrString()}));
  // Called by hand, so that the client closes with no made-up connection left in the torrent; the
  // fixture's own call afterwards finds nothing to remove.
  TearDown();  // the made-up connections never counted in the pieces' availability
  cl->Close();  // ends the stalled dials
}

TEST_F(Admission, AnotherClientsListenAddressesAreTrustedCandidates) {
  auto made = Client::New(loopbackConnConfig(logs));
  ASSERT_TRUE(made);
  auto other = *made;
  EXPECT_EQ(t->AddClientPeer(*other), 1);
  const auto swarm = t->KnownSwarm();
  ASSERT_EQ(swarm.size(), 1u);
  // The candidate's port has to be the one the other client really listens on, so a dial to it
  // would reach that client.
  EXPECT_EQ(swarm[0].addrString(), "127.0.0.1:" + std::to_string(other->LocalPort()));
  EXPECT_TRUE(swarm[0].Trusted);
  EXPECT_EQ(swarm[0].Source, "");
  other->Close();
}

// The whole connection part of the status text is compared, so everything that varies with time or
// chance is pinned first: the peer ID, the handshake time and the local address. The expected text
// then follows from a few fields per connection.
TEST_F(Admission, StatusTextHasABlockPerConnectionByPriority) {
  // An address that is only a name, with no IP in it, so no priority can be worked out for its
  // connection.
  struct Text final : net::TextAddr {
    std::string String() const override { return "peer.example"; }
  };
  std::lock_guard lock(cl->_mu);
  const auto make = [&](PeerRemoteAddrPtr addr) {
    auto c = fakeConn(*t, true, "Tr", 0s, "10.9.9.9");
    c->RemoteAddr = std::move(addr);
    c->PeerID = rawPeerID('A');
    // An unset time prints as never; a real one would change from run to run.
    c->completedHandshake = {};
    // The priority is worked out from both ends of a connection, so our own end has to be known
    // too.
    c->localPublicAddr = IpPort{*net::ParseIP("1.2.3.4"), 6881};
    t->conns.insert(c);
    return c;
  };
  auto high = make(std::make_shared<ipPortAddr>(*net::ParseIP("10.7.0.1"), 6881));
  auto low = make(std::make_shared<ipPortAddr>(*net::ParseIP("10.8.0.1"), 6881));
  auto none = make(std::make_shared<Text>());
  // The priority is a checksum, so which of the two addresses ranks higher is not evident. The
  // pair is put in order first and named afterwards, which keeps the expected text valid either
  // way.
  if (*low->peerPriority() > *high->peerPriority()) std::swap(low, high);
  high->connString = "high";
  low->connString = "low";
  none->connString = "none";
  high->_peerPieces.Add(2);
  high->_peerPieces.Add(3);
  std::string text;
  t->writeStatus(text);
  // Whatever precedes the webseeds heading is left out of the comparison.
  const auto at = text.find("webseeds:\n");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string peerID = "\"-RW0001-rawpeer0000A\"";
  // Builds the expected block for one connection; only the name, the priority and the number of
  // pieces vary. The 1 in the good chunks is the written block that fakeConn credits to every
  // connection.
  const auto block = [&](const std::string& name, const std::string& prio, const std::string& have) {
    return "- " + name + "\n  peer id: " + peerID + "\n  extensions: " + pp::PeerExtensionBits{}.String() +
           "\n  ltep extensions: map[]\n  pex: extended protocol disabled\n  bep40-prio: " + prio +
           "\n  last msg: never, connected: never, last helpful: never, itime: 0.000s, etime: 0.000s\n  " + have +
           "/10 completed, 0 pieces touched, good chunks: 0/0:1 reqq: 0+0/(1/250):0/1024, flags: c-Tr-c, dr: 0.0 "
           "KiB/s\n  requested pieces:\n";
  };
  const auto prioText = [](const PeerConn& c) { return ostrim::Sprintf("%08x", *c.peerPriority()); };
  // The connection without a priority comes first, shown as zeros with the reason, then the higher
  // of the other two before the lower.
  EXPECT_EQ(text.substr(at),
            "webseeds:\n3 peer conns:\n" +
                block("none", "00000000: " + none->peerPriority().error().message(), "0") +
                block("high", prioText(*high), "2") + block("low", prioText(*low), "0"));
}

TEST(PeerConnAccept, BannedSourceIsRejected) {
  auto tc = startClient(tenPieces(), true);
  {
    std::lock_guard lock(tc->cl->_mu);
    tc->cl->banPeerIP(*net::ParseIP("127.0.0.1"));
  }
  // The client hangs up before answering the handshake, which RawPeer::connect reports by
  // throwing.
  EXPECT_THROW(RawPeer::connect(tc->port, tc->f.infoHash), std::runtime_error);
  EXPECT_TRUE(tc->logs->waitFor("rejecting accepted conn: bad source addr"));
  EXPECT_TRUE(tc->conns().empty());
}

// One connection whose handshake fails: bytes that are no handshake at all, or a handshake for
// a torrent the client does not have. Returns once the client has hung up, having judged it.
void failOneHandshake(std::uint16_t port, bool unknownTorrent) {
  auto s = DialLoopback(port);
  // A failed assertion here leaves only this helper; the calling test goes on.
  ASSERT_TRUE(s);
  if (unknownTorrent) {
    infohash::T other{};
    // The handshake is well formed, but its infohash, 0x5a in every byte, belongs to no torrent of
    // the client.
    other.fill(0x5a);
    (void)pp::Handshake(**s, other, rawPeerID('u'), pp::PeerExtensionBits{});
  } else {
    // A BitTorrent handshake is 68 bytes, so 100 bytes are enough for the client to judge without
    // waiting for more.
    const std::vector<std::uint8_t> junk(100, 'x');
    (void)(*s)->Write(junk);
    (*s)->CloseWrite();
  }
  std::uint8_t b[256];
  // Anything the client sent before hanging up is read and thrown away. The loop ends at the first
  // error, and only a timeout is a failure, since it means the client kept the connection open.
  for (;;) {
    const auto r = (*s)->Read(b);
    if (r.err) {
      EXPECT_NE(r.err, ErrTimeout());
      return;
    }
  }
}

TEST(PeerConnAccept, OnlyRepeatedFailedHandshakesBarTheirSource) {
  auto tc = startClient(tenPieces(), true);
  // A garbage connection and a peer of another swarm, then a real peer from the same address.
  failOneHandshake(tc->port, false);
  failOneHandshake(tc->port, true);
  {
    // The peer lives only inside this block, so its connection is closed before the failures that
    // follow.
    auto p = RawPeer::connect(tc->port, tc->f.infoHash);
    ASSERT_TRUE(tc->waitConns(1));
  }
  // Handshakes for unknown torrents never bar; failures in quick succession do.
  for (int i = 0; i < 2 * AcceptLimiter::barAfter; ++i) failOneHandshake(tc->port, true);
  // The loop runs once less than barAfter because the garbage connection at the start counts too.
  // The handshakes for unknown torrents in between add nothing to that tally.
  for (int i = 1; i < AcceptLimiter::barAfter; ++i) failOneHandshake(tc->port, false);
  EXPECT_THROW(RawPeer::connect(tc->port, tc->f.infoHash, 'b'), std::runtime_error);
  EXPECT_TRUE(tc->logs->waitFor("rejecting accepted conn: source IP accepted rate limited"));
}

// Idle peers that handshake and then say nothing fill every slot of a seeder; a peer that wants
// data still gets in within moments, and once it has data no idle newcomer takes its place.
TEST(PeerConnAccept, IdleConnectionsGiveWayToAWaitingPeer) {
  constexpr int slots = 10;
  auto tc = startClient(tenPieces(), true, [](ClientConfig& c) { c.EstablishedConnsPerTorrent = slots; });
  std::vector<RawPeer> idle;
  // Each peer is kept in the vector, since one destroyed here would hang up and free its slot.
  for (int i = 0; i < slots; ++i) idle.push_back(RawPeer::connect(tc->port, tc->f.infoHash, static_cast<char>('a' + i)));
  ASSERT_TRUE(tc->waitConns(slots));
  // The waiting peer knocks until it is let in and served a block.
  const auto getsBlock = [](RawPeer& p, std::uint32_t index) {
    p.send(msgOf(pp::MessageType::Interested));
    p.send(requestMsg(index, 0, 16384));
    bool got = false;
    // The assignment is the result: reading stops at the first block, and after 5 s without one
    // got is still false.
    p.readUntil([&](const pp::Message& m) { return got = !m.Keepalive && m.Type == pp::MessageType::Piece; }, 5s);
    return got;
  };
  const auto start = Clock::now();
  std::optional<RawPeer> waiting;
  // While the torrent is full the client hangs up on the newcomer and connect throws, so the peer
  // tries again every 100 ms. A peer that got in but no block is dropped and starts over too.
  while (!waiting && Clock::now() - start < 30s) {
    try {
      RawPeer p = RawPeer::connect(tc->port, tc->f.infoHash, 'W');
      if (getsBlock(p, 0)) waiting = std::move(p);
    } catch (const std::runtime_error&) {
    }
    if (!waiting) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(waiting) << "no slot within 30 s";
  // Connections that have moved no data turn bad once idleConnGrace is over, so a place must open
  // up soon after that; the 10 s cover the retries and the transfer.
  EXPECT_LT(Clock::now() - start, idleConnGrace + 10s);
  EXPECT_LE(tc->conns().size(), static_cast<std::size_t>(slots));
  // Newcomers now replace idle connections only.
  std::vector<RawPeer> more;
  const auto deadline = Clock::now() + 30s;
  // Three newcomers have to get in while the torrent is full, so each takes somebody's place. A
  // refused attempt is repeated after a pause.
  while (more.size() < 3 && Clock::now() < deadline) {
    try {
      more.push_back(RawPeer::connect(tc->port, tc->f.infoHash, static_cast<char>('n' + more.size())));
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(100ms);
    }
  }
  // A block of another piece over the same connection proves that the peer is still connected and
  // served.
  EXPECT_TRUE(getsBlock(*waiting, 1));
  EXPECT_LE(tc->conns().size(), static_cast<std::size_t>(slots));
}

TEST(PeerConnAccept, NoTorrentWantingConnsRejects) {
  // A complete torrent that may not upload wants nobody.
  auto tc = startClient(tenPieces(), true, [](ClientConfig& c) { c.Seed = false; });
  EXPECT_THROW(RawPeer::connect(tc->port, tc->f.infoHash), std::runtime_error);
  EXPECT_TRUE(tc->logs->waitFor("rejecting accepted conn: don't want conns right now"));
}

// A listener that fails every accept as a process out of descriptors would.
class FailingListener final : public net::Listener {
 public:
  net::Result<net::ConnPtr> Accept() override {
    ++calls;
    // After Close the error changes from a passing shortage to a closed listener, the sign for an
    // accept loop to stop instead of trying again.
    if (closed) return std::unexpected(net::ErrClosed());
    return std::unexpected(net::errnoError("accept", EMFILE));
  }
  net::AddrPtr Addr() const override { return std::make_shared<net::IPAddr>("tcp", *net::ParseIP("127.0.0.1"), 1); }
  ostrim::Error Close() override {
    closed = true;
    return nullptr;
  }
  std::atomic<int> calls{0};
  std::atomic<bool> closed{false};
};

TEST(PeerConnAccept, AcceptFailuresBackOff) {
  auto logs = std::make_shared<LogCapture>();
  auto cfg = loopbackConnConfig(logs);
  Client cl(cfg);
  auto l = std::make_shared<FailingListener>();
  // The client is told to close the listener before it starts accepting from it, so the loop has a
  // way to end however early the client closes.
  cl.onClose.push_back([l] { (void)l->Close(); });
  cl.AddListener(l);
  std::this_thread::sleep_for(300ms);
  // Without a pause this loop makes millions of calls in that time.
  EXPECT_LT(l->calls.load(), 60);
  // The lower bound shows that the loop keeps trying after a failure; the upper one means an
  // average pause of at least 5 ms.
  EXPECT_GT(l->calls.load(), 2);
  cl.Close();
}

// A TCP listener that accepts and then never says a word.
struct SilentServer {
  net::ListenerPtr l;
  // Accepted connections are kept here so that they stay open: a closed one would end the peer's
  // handshake early, and the server has to be silent, not absent.
  std::vector<net::ConnPtr> held;
  std::thread th;
  std::mutex mu;
  SilentServer() {
    // Port 0 lets the system choose a free port, which port() then reads back from the listener.
    l = *net::ListenTCP("tcp4", "127.0.0.1", 0);
    th = std::thread([this] {
      for (;;) {
        auto c = l->Accept();
        if (!c) return;
        std::lock_guard lock(mu);
        held.push_back(*c);
      }
    });
  }
  // Closing the listener makes the blocked Accept fail, which ends the thread; joining first would
  // wait for ever. After the join nobody else touches held, so it is walked without the lock.
  ~SilentServer() {
    (void)l->Close();
    th.join();
    for (auto& c : held) (void)c->Close();
  }
  std::uint16_t port() const { return static_cast<std::uint16_t>(l->Addr()->ipPort()->second); }
  std::size_t accepted() {
    std::lock_guard lock(mu);
    return held.size();
  }
};

TEST(PeerConnLifetime, HandshakesEndWithTheClient) {
  // Declared before the client, so it is destroyed after it: the server does not hang up while the
  // client is still running.
  SilentServer silent;
  auto tc = startClient(tenPieces(), false, [](ClientConfig& c) {
    // Both timeouts are far beyond the 5 s allowed below, so only the closing of the client can
    // end the handshakes in time.
    c.HandshakesTimeout = std::chrono::seconds(60);
    c.NominalDialTimeout = std::chrono::seconds(60);
  });
  // One handshake of ours waiting on a silent peer, one of a silent peer waiting on us.
  tc->t->addPeer(StringAddr{"127.0.0.1:" + std::to_string(silent.port())}, false);
  auto incoming = DialLoopback(tc->port);
  ASSERT_TRUE(incoming);
  for (int i = 0; i < 500 && silent.accepted() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(silent.accepted(), 1u);
  // The incoming side gives no sign that its handshake has begun, so it gets a moment to start.
  std::this_thread::sleep_for(100ms);
  const auto start = Clock::now();
  tc->cl->Close();
  EXPECT_LT(Clock::now() - start, 5s);
  std::lock_guard lock(tc->cl->_mu);
  // Close has to wait for the attempts it cancels, so no slot may be left when it returns.
  EXPECT_EQ(tc->cl->numHalfOpen, 0);
}

TEST(PeerConnLifetime, DroppingTheTorrentEndsItsHandshakes) {
  SilentServer silent;
  // The 60 s timeout is much longer than the 3 s the loop below waits, so a handshake that merely
  // expired could not pass.
  auto tc = startClient(tenPieces(), false, [](ClientConfig& c) { c.HandshakesTimeout = std::chrono::seconds(60); });
  tc->t->addPeer(StringAddr{"127.0.0.1:" + std::to_string(silent.port())}, false);
  for (int i = 0; i < 500 && silent.accepted() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(silent.accepted(), 1u);
  std::this_thread::sleep_for(50ms);
  tc->t->Drop();
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    std::this_thread::sleep_for(10ms);
    // The lock is taken after the sleep and released at the end of each round. The attempt needs
    // it to give back its slot, and Drop, unlike Close above, is not expected to have waited for
    // that.
    std::lock_guard lock(tc->cl->_mu);
    ended = tc->cl->numHalfOpen == 0;
  }
  EXPECT_TRUE(ended);
}

TEST(PeerConnLifetime, OutgoingAttemptToNobodyFailsWithinTheDialTimeout) {
  // A port nobody listens on: bound to a socket of ours that never listens, so that no other
  // process can take it meanwhile, and a connection to it is refused at once.
  const int reserved = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(reserved, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in the address is zero, so the system picks a free one; getsockname then writes it
  // into the same structure for the dial below.
  ASSERT_EQ(::bind(reserved, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(reserved, reinterpret_cast<sockaddr*>(&a), &len), 0);
  auto tc = startClient(tenPieces(), false);
  tc->t->addPeer(StringAddr{"127.0.0.1:" + std::to_string(ntohs(a.sin_port))}, false);
  // The failed attempt gives its slot back under the client lock: never sleep holding it.
  const auto halfOpen = [&] {
    std::lock_guard lock(tc->cl->_mu);
    // Both counts are read under one lock, so they belong to the same moment.
    return std::pair{tc->cl->numHalfOpen, tc->t->halfOpen.size()};
  };
  // The wait is at most 1000 * 10 ms = 10 s, and it ends as soon as the attempt has given up its
  // slot.
  for (int i = 0; i < 1000 && halfOpen().first != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(halfOpen(), (std::pair<int, std::size_t>{0, 0}));
  ::close(reserved);
}

}  // namespace
}  // namespace torrent::testing

namespace torrent::testing {
namespace {

// Records each socket write.
class RecordingWriter final : public io::Writer {
 public:
  // Every buffer is taken whole, so the recorded sizes are the slices the writer chose and not the
  // effect of short writes.
  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    std::lock_guard lock(mu);
    sizes.push_back(buf.size());
    bytes.insert(bytes.end(), buf.begin(), buf.end());
    return {buf.size(), nullptr};
  }
  std::vector<std::size_t> snapshot() {
    std::lock_guard lock(mu);
    return sizes;
  }
  std::mutex mu;
  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> bytes;
};

// Runs the message writer alone against a recorder, with no connection around it. One large frame
// shows how writes are cut up, a quiet spell shows that idling alone sends nothing, and a small
// message followed by silence shows the keep-alive.
TEST(PeerConnWriter, SlicesWritesAndKeepsUsefulConnectionsAlive) {
  RecordingWriter rec;
  ostrim::Event closed;
  std::atomic<bool> useful{false};
  peerConnMsgWriter w;
  // Nothing is produced on demand, so only the messages written by the test and keep-alives can
  // reach the recorder.
  w.fillWriteBuffer = [] {};
  w.keepAlive = [&] { return useful.load(); };
  w.closed = &closed;
  w.w = &rec;
  // 100000 bytes in one frame: 4 of length, 1 of type, 8 of index and begin, the block.
  pp::Message m;
  m.Type = pp::MessageType::Piece;
  m.Piece.assign(100000 - 13, 0x5a);
  EXPECT_FALSE(w.write(m));  // 32768 or more buffered: producers should stop
  pp::Message small;
  small.Type = pp::MessageType::Unchoke;
  // The writer starts after the large frame is buffered, so its first write finds all 100000 bytes
  // waiting.
  std::thread runner([&] { w.run(std::chrono::milliseconds(100)); });
  for (int i = 0; i < 500 && rec.snapshot().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // A single write carries at most 65535 bytes, and 100000 - 65535 = 34465 remain for the second.
  EXPECT_EQ(rec.snapshot(), (std::vector<std::size_t>{65535, 34465}));
  // Idle and not useful: no keep-alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // 250 ms cover two whole keep-alive timeouts, so a keep-alive would have shown up by now.
  EXPECT_EQ(rec.snapshot().size(), 2u);
  useful = true;
  EXPECT_TRUE(w.write(small));  // wakes the writer; 5 bytes buffered
  for (int i = 0; i < 500 && rec.snapshot().size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto sizes = rec.snapshot();
  ASSERT_GE(sizes.size(), 4u);
  // An unchoke has no payload: 4 bytes of length and 1 of type.
  EXPECT_EQ(sizes[2], 5u);
  EXPECT_EQ(sizes[3], 4u);  // the keep-alive, once the timeout passed after the last write
  {
    std::lock_guard lock(rec.mu);
    // The keep-alive follows the 100000 bytes of the block and the 5 of the unchoke. It is a bare
    // length prefix of zero.
    EXPECT_EQ(std::vector<std::uint8_t>(rec.bytes.begin() + 100005, rec.bytes.begin() + 100009),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));
  }
  // The flag is set before the wake-up, so the writer finds it when it looks again. The join has
  // to come before the recorder and the flag, both held by pointer, go out of scope.
  closed.set();
  w.tickle();
  runner.join();
}

}  // namespace
}  // namespace torrent::testing

namespace torrent::testing {
namespace {

// What a client says first on a new connection: its extended handshake and the message that tells
// which pieces it has.
struct Greeting {
  pp::ExtendedHandshakeMessage extended;
  bool gotExtended = false;
  std::optional<pp::Message> haveMessage;  // HaveAll, HaveNone or Bitfield
};

// Reads until both parts have arrived, in either order, and skips everything else. If one is
// missing, the caller sees it in gotExtended or haveMessage.
Greeting readGreeting(RawPeer& p) {
  Greeting g;
  p.readUntil([&](const pp::Message& m) {
    if (m.Keepalive) return false;
    if (m.Type == pp::MessageType::Extended && m.ExtendedID == 0) {
      // Unmarshal returns an error, so the negation means success; a handshake that cannot be
      // decoded counts as not received.
      g.gotExtended = !bencode::Unmarshal(m.ExtendedPayload, &g.extended);
    } else if (m.Type == pp::MessageType::HaveAll || m.Type == pp::MessageType::HaveNone ||
               m.Type == pp::MessageType::Bitfield) {
      g.haveMessage = m;
    }
    return g.gotExtended && g.haveMessage;
  });
  return g;
}

TEST(PeerConnStartUp, InitialMessagesFollowTheExtensionsBothSidesHave) {
  struct Case {
    const char* name;
    bool seeding;
    bool peerFast;
    bool disablePex;
    pp::MessageType wantHave;
  };
  // Have-all and have-none belong to the fast extension, so a peer without it gets a bitfield even
  // from a client that has everything.
  const std::vector<Case> cases = {
      {"seeding, fast peer", true, true, false, pp::MessageType::HaveAll},
      {"seeding, peer without fast", true, false, false, pp::MessageType::Bitfield},
      {"nothing yet, fast peer, no pex", false, true, true, pp::MessageType::HaveNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tc = startClient(tenPieces(), c.seeding, [&](ClientConfig& cfg) { cfg.DisablePEX = c.disablePex; });
    RawPeer p = RawPeer::connect(tc->port, tc->f.infoHash, 'g', c.peerFast);
    const Greeting g = readGreeting(p);
    ASSERT_TRUE(g.gotExtended);
    ASSERT_TRUE(g.haveMessage);
    EXPECT_EQ(g.haveMessage->Type, c.wantHave);
    if (c.wantHave == pp::MessageType::Bitfield) {
      // Ten pieces take two bytes on the wire, so 16 flags come back and the last six must be
      // clear.
      std::vector<bool> want(16, false);
      std::fill_n(want.begin(), 10, true);
      EXPECT_EQ(g.haveMessage->Bitfield, want);
    }
    // These are the numbers the client wants its peers to use. Without pex the number 2 is simply
    // missing; the others keep theirs.
    std::map<std::string, pp::ExtensionNumber> wantM = {{"ut_holepunch", 3}, {"ut_metadata", 1}};
    if (!c.disablePex) wantM["ut_pex"] = 2;
    EXPECT_EQ(g.extended.M, wantM);
    EXPECT_EQ(g.extended.Reqq, 1024);
    EXPECT_TRUE(g.extended.Encryption);  // encryption preferred, not required
    // The size is announced even by a client with no pieces yet, because it already has the info
    // itself.
    EXPECT_EQ(g.extended.MetadataSize, static_cast<std::int64_t>(tc->f.infoBytes.size()));
    EXPECT_EQ(g.extended.Port, tc->port);
    // This is the peer's own address as the client sees it, four bytes long for IPv4.
    EXPECT_EQ(g.extended.YourIp, (pp::CompactIp{127, 0, 0, 1}));
    EXPECT_EQ(g.extended.V, "ostrim-torrent 1");
  }
}

}  // namespace
}  // namespace torrent::testing
