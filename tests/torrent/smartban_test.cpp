/*
 * Checks how peers that sent wrong blocks are found by comparing hashes of recorded blocks with
 * the data that finally verifies. The first tests drive the cache and the writer that cuts a piece
 * into blocks directly, with a simple hash. The last one runs the same path through a client:
 * blocks are recorded, a bad piece is stored and fails, then good data verifies and the differing
 * peer is banned.
 */
#include <gtest/gtest.h>

#include "torrent/block_checking_writer.h"
#include "torrent/client.h"
#include "torrent/storage/memory.h"
#include "torrent_fixture.h"

namespace torrent {
namespace {

using testing::makeTorrent;
using testing::patternBytes;

// Gives the cache a deterministic hash, so equal blocks compare equal in each run. Hash is
// assigned before Init is called.
void usePlainHash(SmartBanCache& c) {
  c.Hash = [](std::span<const std::uint8_t> b) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto x : b) h = (h ^ x) * 1099511628211ull;
    return h;
  };
  c.Init();
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SmartBan, CacheNamesEveryRecordingThatDiffers) {
  SmartBanCache c;
  usePlainHash(c);
  EXPECT_FALSE(c.HasBlocks());
  c.RecordBlock("1.1.1.1", 7, bytes("good"));
  c.RecordBlock("2.2.2.2", 7, bytes("evil"));
  c.RecordBlock("3.3.3.3", 7, bytes("good"));
  c.RecordBlock("3.3.3.3", 7, bytes("oops"));
  EXPECT_TRUE(c.HasBlocks());
  EXPECT_EQ(c.CheckBlock(7, bytes("good")), (std::vector<std::string>{"2.2.2.2", "3.3.3.3"}));
  EXPECT_TRUE(c.CheckBlock(8, bytes("good")).empty());
  c.ForgetBlock(7);
  EXPECT_TRUE(c.CheckBlock(7, bytes("good")).empty());
  EXPECT_FALSE(c.HasBlocks());
}

TEST(SmartBan, BlockCheckerCutsChunksWhateverTheWriteSizes) {
  SmartBanCache c;
  usePlainHash(c);
  // Piece 2 with C = 3: request indexes 6, 7, 8; the last block is short.
  const auto data = bytes("aaaabbbbcc");
  c.RecordBlock("1.1.1.1", 6, bytes("aaaa"));
  c.RecordBlock("1.1.1.1", 7, bytes("bbbb"));
  c.RecordBlock("2.2.2.2", 7, bytes("bxbb"));
  c.RecordBlock("1.1.1.1", 8, bytes("cc"));
  c.RecordBlock("3.3.3.3", 9, bytes("zzzz"));  // another piece's
  // The steps put write boundaries inside, across and on block boundaries. With step 3 the second
  // write carries bytes 3 to 5, which end the first block and begin the next.
  for (const std::size_t step : {1u, 3u, 4u, 10u}) {
    SCOPED_TRACE(step);
    blockCheckingWriter w(c, 6, 4);
    for (std::size_t off = 0; off < data.size(); off += step) {
      const auto n = std::min(step, data.size() - off);
      EXPECT_EQ(w.Write(std::span<const std::uint8_t>(data).subspan(off, n)).n, n);
    }
    // The last block has 2 bytes and never fills the block size of 4, so only the flush gets it
    // compared.
    w.Flush();
    ASSERT_TRUE(w.badPeers);
    EXPECT_EQ(*w.badPeers, std::set<std::string>{"2.2.2.2"});
    EXPECT_EQ(w.requestIndex, 9u);
  }
}

// The peer whose block made a piece fail is banned once the piece verifies with good data from
// another peer; the failed check alone bans nobody.
TEST(SmartBan, PeerWhoseBlockDifferedFromTheVerifiedPieceIsBanned) {
  auto cfg = NewDefaultClientConfig();
  cfg->Logger = log::Logger();
  Client cl(cfg);
  const auto f = makeTorrent(patternBytes(2048, 4), 2048);
  auto bad = f;
  // Byte 1500 lies in the second block of 1024, so block 0 stays right and only block 1 differs.
  bad.data[1500] ^= 0x55;
  auto [t, isNew] = cl.AddTorrentOpt(AddTorrentOpts{f.infoHash, storage::NewMemory(), 1024, std::nullopt});
  {
    std::lock_guard lock(cl._mu);
    t->initialPieceCheckDisabled = true;  // no check reads the storage while the test writes it
  }
  const std::span<const std::uint8_t> good(f.data);
  t->smartBanCache.RecordBlock("10.0.0.1", 0, good.first(1024));
  t->smartBanCache.RecordBlock("10.0.0.2", 1, std::span<const std::uint8_t>(bad.data).subspan(1024));
  ASSERT_FALSE(t->SetInfoBytes(f.infoBytes));
  testing::store(*t, bad.data);
  t->VerifyData();
  EXPECT_FALSE(t->PieceState(0).Completion.Complete);
  // A failed piece does not tell which of its blocks was wrong, so nobody can be blamed yet. The
  // recordings have to survive this check for the later comparison.
  EXPECT_TRUE(cl.BadPeerIPs().empty());

  // The block comes again, from the first peer, and this time it is right.
  t->smartBanCache.RecordBlock("10.0.0.1", 1, good.subspan(1024));
  testing::store(*t, f.data);
  t->VerifyData();
  EXPECT_TRUE(t->PieceState(0).Completion.Complete);
  EXPECT_EQ(cl.BadPeerIPs(), std::vector<std::string>{"10.0.0.2"});
  // A verified piece drops its recordings, so a later block with other content names nobody.
  EXPECT_TRUE(t->smartBanCache.CheckBlock(1, std::vector<std::uint8_t>(1024)).empty());
  EXPECT_FALSE(t->smartBanCache.HasBlocks());
  std::lock_guard lock(cl._mu);
  // The ban was recorded for the IPv4 address and must also match its IPv4-mapped IPv6 form.
  EXPECT_TRUE(cl.badPeerIPPort(*net::ParseIP("::ffff:10.0.0.2"), 6881));
}

}  // namespace
}  // namespace torrent
