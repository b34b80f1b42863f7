// Requests keep flowing to a peer of our own making on a raw socket: after its rejects, across the
// data switches, and until a download ends with the peer dropped once nothing is left to trade.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/sync.h"
#include "conn_fixture.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kPieceLen = 32768;

// Three pieces of two chunks each, the last one short.
FixtureTorrent threePieces() { return makeTorrent(patternBytes(3 * kPieceLen - 5000, 3), kPieceLen); }

pp::Message blockMsg(pp::MessageType type, const pp::Message& req) {
  pp::Message m = msgOf(type);
  m.Index = req.Index;
  m.Begin = req.Begin;
  m.Length = req.Length;
  return m;
}

// A seeder on a raw socket, connected to client c: it has every piece, unchokes, and answers
// each request with the block or, when reject says so, with a Reject.
struct RawSeeder {
  RawPeer p;
  const FixtureTorrent& f;
  // Requests seen per (index, begin).
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> asked;
  std::set<std::pair<std::uint32_t, std::uint32_t>> served;

  RawSeeder(ConnClient& c, char tag) : p(RawPeer::connect(c.port, c.f.infoHash, tag)), f(c.f) {
    p.send(msgOf(pp::MessageType::HaveAll));
    p.send(msgOf(pp::MessageType::Unchoke));
  }
  int numChunks() const {
    int n = 0;
    for (int i = 0; i < f.info.NumPieces(); ++i) n += static_cast<int>((f.info.Piece(i).Length() + 16383) / 16384);
    return n;
  }
  void serve(const pp::Message& req) {
    pp::Message m = msgOf(pp::MessageType::Piece);
    m.Index = req.Index;
    m.Begin = req.Begin;
    const auto off = static_cast<std::size_t>(req.Index * f.info.PieceLength + req.Begin);
    m.Piece.assign(f.data.begin() + static_cast<std::ptrdiff_t>(off),
                   f.data.begin() + static_cast<std::ptrdiff_t>(off + req.Length));
    p.send(m);
    served.insert({req.Index, req.Begin});
  }
  // Answers requests until stop says so or the timeout passes; reject (request, times asked
  // before) picks the rejected ones. Cancels are answered with a Reject, as the fast extension
  // wants.
  void run(const std::function<bool(const pp::Message&, int)>& reject, const std::function<bool()>& stop,
           std::chrono::milliseconds timeout) {
    p.readUntil(
        [&](const pp::Message& m) {
          if (m.Keepalive) return stop();
          if (m.Type == pp::MessageType::Cancel) p.send(blockMsg(pp::MessageType::Reject, m));
          if (m.Type == pp::MessageType::Request) {
            const int before = asked[{m.Index, m.Begin}]++;
            if (reject(m, before)) {
              p.send(blockMsg(pp::MessageType::Reject, m));
            } else {
              serve(m);
            }
          }
          return stop();
        },
        timeout);
  }
};

bool waitComplete(ConnClient& c, std::chrono::seconds timeout) {
  std::unique_lock lock(c.cl->_mu);
  return c.cl->event.wait_until(lock, std::chrono::steady_clock::now() + timeout,
                                [&] { return c.t->haveAllPieces(); });
}

struct RejectCase {
  const char* name;
  std::function<bool(const pp::Message&, int timesAskedBefore)> reject;
};

// Each chunk rejected is asked again later, so the download ends whatever the peer rejects.
TEST(RequestFlow, RejectedChunksAreAskedAgain) {
  const RejectCase cases[] = {
      {"the first request", [n = 0](const pp::Message&, int) mutable { return n++ == 0; }},
      {"every chunk once", [](const pp::Message&, int before) { return before == 0; }},
      {"every chunk of the last piece twice",
       [](const pp::Message& m, int before) { return m.Index == 2 && before < 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto leecher = startClient(threePieces(), false);
    RawSeeder seeder(*leecher, 'r');
    const int chunks = seeder.numChunks();
    seeder.run(c.reject, [&] { return static_cast<int>(seeder.served.size()) == chunks; }, 30s);
    EXPECT_EQ(static_cast<int>(seeder.served.size()), chunks);
    ASSERT_TRUE(waitComplete(*leecher, 20s)) << leecher->logs->all();
    EXPECT_TRUE(leecher->storageIntact());
  }
}

// A peer that rejects everything is asked again at the retry pace, not as fast as it answers.
TEST(RequestFlow, PeerRejectingEverythingIsAskedAtTheRetryPace) {
  auto leecher = startClient(threePieces(), false);
  RawSeeder seeder(*leecher, 'e');
  const auto start = std::chrono::steady_clock::now();
  seeder.run([](const pp::Message&, int) { return true; }, [] { return false; }, 3500ms);
  ASSERT_LT(std::chrono::steady_clock::now() - start, 5s);
  int total = 0;
  for (const auto& [chunk, n] : seeder.asked) total += n;
  // One request, then one after each retry delay of a second: at most four in 3.5 s.
  EXPECT_GE(total, 2);
  EXPECT_LE(total, 4);
}

// Once the download completes, a seeder with nothing more to trade is dropped; a peer that lacks
// pieces, or one that wants ours, stays.
TEST(Completion, MutuallyCompletePeersAreDropped) {
  auto leecher = startClient(threePieces(), false);
  auto partial = RawPeer::connect(leecher->port, leecher->f.infoHash, 'p');
  pp::Message bitfield = msgOf(pp::MessageType::Bitfield);
  bitfield.Bitfield = {true, false, false, false, false, false, false, false};
  partial.send(bitfield);
  auto interested = RawPeer::connect(leecher->port, leecher->f.infoHash, 'i');
  interested.send(msgOf(pp::MessageType::HaveAll));
  interested.send(msgOf(pp::MessageType::Interested));
  ASSERT_TRUE(leecher->waitConns(2));
  RawSeeder seeder(*leecher, 's');
  const int chunks = seeder.numChunks();
  seeder.run([](const pp::Message&, int) { return false; },
             [&] { return static_cast<int>(seeder.served.size()) == chunks; }, 30s);
  ASSERT_TRUE(waitComplete(*leecher, 20s)) << leecher->logs->all();
  std::set<char> connected;
  for (const auto& c : leecher->conns()) connected.insert(static_cast<char>(c->PeerID.back()));
  EXPECT_EQ(connected, (std::set<char>{'p', 'i'}));
  EXPECT_TRUE(seeder.p.closedByPeer());
}

// The connection to the raw peer, once the client has it.
std::shared_ptr<PeerConn> onlyConn(ConnClient& c) {
  if (!c.waitConns(1)) return nullptr;
  return c.conns().front();
}

// Switching download off withdraws what is outstanding; switching it on asks at once.
TEST(DataSwitches, DownloadOffCancelsAndOnResumes) {
  auto leecher = startClient(threePieces(), false);
  RawSeeder seeder(*leecher, 'd');
  pp::Message held;
  seeder.p.readUntil([&](const pp::Message& m) {
    held = m;
    return !m.Keepalive && m.Type == pp::MessageType::Request;
  });
  ASSERT_EQ(held.Type, pp::MessageType::Request);
  leecher->t->DisallowDataDownload();
  bool cancelled = false;
  seeder.p.readUntil([&](const pp::Message& m) {
    cancelled = !m.Keepalive && m.Type == pp::MessageType::Cancel && m.Index == held.Index && m.Begin == held.Begin;
    return cancelled;
  });
  ASSERT_TRUE(cancelled);
  seeder.p.send(blockMsg(pp::MessageType::Reject, held));
  auto c = onlyConn(*leecher);
  ASSERT_TRUE(c);
  // The reject answers the cancel: nothing is outstanding any more.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    {
      std::lock_guard lock(leecher->cl->_mu);
      if (c->isLowOnRequests() || std::chrono::steady_clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  leecher->t->AllowDataDownload();
  {
    std::lock_guard lock(leecher->cl->_mu);
    // Asked for an update, or already through it with requests made.
    EXPECT_TRUE(!c->needRequestUpdate.empty() || !c->Requests.IsEmpty()) << c->needRequestUpdate;
  }
  const int chunks = seeder.numChunks();
  seeder.run([](const pp::Message&, int) { return false; },
             [&] { return static_cast<int>(seeder.served.size()) == chunks; }, 30s);
  ASSERT_TRUE(waitComplete(*leecher, 20s)) << leecher->logs->all();
  EXPECT_TRUE(leecher->storageIntact());
}

// Switching upload off chokes the peers at once; switching it on unchokes them.
TEST(DataSwitches, UploadOffChokesAndOnUnchokes) {
  auto seeder = startClient(threePieces(), true);
  auto p = RawPeer::connect(seeder->port, seeder->f.infoHash, 'u');
  const auto waitFor = [&](pp::MessageType type) {
    bool seen = false;
    p.readUntil([&](const pp::Message& m) { return seen = !m.Keepalive && m.Type == type; }, 10s);
    return seen;
  };
  p.send(msgOf(pp::MessageType::Interested));
  ASSERT_TRUE(waitFor(pp::MessageType::Unchoke));
  seeder->t->DisallowDataUpload();
  EXPECT_TRUE(waitFor(pp::MessageType::Choke));
  seeder->t->AllowDataUpload();
  EXPECT_TRUE(waitFor(pp::MessageType::Unchoke));
}

// Memory storage whose writes wait for open, then fail, counting them.
class failingWrites final : public storage::ClientImpl {
 public:
  std::atomic<int> writes{0};
  ostrim::Event open;

  Result<storage::TorrentImpl> OpenTorrent(const metainfo::Info* info, const infohash::T& ih) override {
    auto t = inner_->OpenTorrent(info, ih);
    if (!t) return t;
    auto piece = t->Piece;
    t->Piece = [this, piece](const metainfo::Piece& p) -> std::shared_ptr<storage::PieceImpl> {
      return std::make_shared<failingPiece>(*this, piece(p));
    };
    return t;
  }

 private:
  struct failingPiece final : storage::PieceImpl {
    failingPiece(failingWrites& s, std::shared_ptr<storage::PieceImpl> p) : s(s), p(std::move(p)) {}
    storage::Completion Completion() override { return p->Completion(); }
    Error MarkComplete() override { return p->MarkComplete(); }
    Error MarkNotComplete() override { return p->MarkNotComplete(); }
    io::IoResult ReadAt(std::span<std::uint8_t> b, std::int64_t off) override { return p->ReadAt(b, off); }
    io::IoResult WriteAt(std::span<const std::uint8_t>, std::int64_t) override {
      ++s.writes;
      s.open.wait();
      return {0, ostrim::NewError("disk on fire")};
    }
    failingWrites& s;
    std::shared_ptr<storage::PieceImpl> p;
  };
  std::shared_ptr<storage::ClientImpl> inner_ = storage::NewMemory();
};

// A failed write switches download off: requests made meanwhile are withdrawn, and blocks that
// still come for them are not written.
TEST(DataSwitches, FailedWriteStopsFurtherWrites) {
  ConnClient leecher;
  leecher.f = threePieces();
  leecher.cl = *Client::New(loopbackConnConfig(leecher.logs));
  auto st = std::make_shared<failingWrites>();
  // However the test ends, no write stays blocked when the client closes.
  const struct Opener {
    failingWrites& s;
    ~Opener() { s.open.set(); }
  } opener{*st};
  leecher.t = leecher.cl->AddTorrentOpt(AddTorrentOpts{leecher.f.infoHash, st, 0, leecher.f.infoBytes}).first;
  leecher.t->DownloadAll();
  leecher.port = static_cast<std::uint16_t>(leecher.cl->LocalPort());
  // Peers are turned away until the initial check has found every piece wanted.
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard lock(leecher.cl->_mu);
      if (static_cast<int>(leecher.t->_pendingPieces.GetCardinality()) == leecher.t->numPieces()) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  RawSeeder seeder(leecher, 'w');
  // The first block is served; its write waits while the next requests go out.
  std::vector<pp::Message> later;
  seeder.p.readUntil([&](const pp::Message& m) {
    if (m.Keepalive || m.Type != pp::MessageType::Request) return false;
    if (seeder.served.empty()) {
      seeder.serve(m);
    } else {
      later.push_back(m);
    }
    return later.size() == 2;
  });
  ASSERT_EQ(later.size(), 2u);
  st->open.set();
  // The withdrawn requests are answered with their blocks all the same.
  int cancels = 0;
  seeder.p.readUntil([&](const pp::Message& m) {
    if (!m.Keepalive && m.Type == pp::MessageType::Cancel) ++cancels;
    return cancels == 2;
  });
  EXPECT_EQ(cancels, 2);
  for (const auto& m : later) seeder.serve(m);
  ASSERT_TRUE(leecher.logs->waitFor("default chunk write error handler: disabling data download"));
  // Both blocks are read before the writes are counted.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    {
      std::lock_guard lock(leecher.cl->_mu);
      if (leecher.t->stats.ChunksRead.Int64() == 3 || std::chrono::steady_clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard lock(leecher.cl->_mu);
  EXPECT_EQ(leecher.t->stats.ChunksRead.Int64(), 3);
  EXPECT_TRUE(leecher.t->dataDownloadDisallowed);
  EXPECT_EQ(st->writes.load(), 1);
}

}  // namespace
}  // namespace torrent::testing
