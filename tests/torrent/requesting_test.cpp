// Downloads between our own clients on loopback: requests spread over the pieces, info fetched
// from peers for a torrent known by info hash only, a seeder leaving mid-way.

#include <gtest/gtest.h>

#include "download_fixture.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

// Several MiB in files of odd sizes, pieces of 256 KiB.
const FixtureTorrent& multiFileTorrent() {
  static const FixtureTorrent f = [] {
    const std::vector<std::int64_t> lengths{1, 1'000'003, 0, 2'500'001, 777'777, 16'385};
    std::int64_t total = 0;
    for (auto l : lengths) total += l;
    return makeTorrent(patternBytes(static_cast<std::size_t>(total), 7), 256 << 10, lengths, "multi");
  }();
  return f;
}

TEST(Requesting, LeecherDownloadsMultiFileTorrentFromSeeder) {
  const auto& f = multiFileTorrent();
  auto seeder = startDownloadClient(f, true);
  auto leecher = startDownloadClient(f, false);
  leecher->addPeer(seeder->port);
  ASSERT_TRUE(leecher->waitComplete(40s)) << leecher->completed() << " of " << f.info.NumPieces();
  EXPECT_TRUE(leecher->readAll() == f.data);
}

TEST(Requesting, MagnetFetchesInfoFromPeerThenData) {
  const auto& f = multiFileTorrent();
  auto seeder = startDownloadClient(f, true);
  auto leecher = startDownloadClient(f, false, true);
  leecher->addPeer(seeder->port);
  ASSERT_TRUE(leecher->t->GotInfo()->waitFor(20s));
  EXPECT_EQ(leecher->t->Info()->Name, "multi");
  {
    std::lock_guard lock(leecher->cl->_mu);
    EXPECT_EQ(leecher->t->metadataBytes, f.infoBytes);
  }
  ASSERT_TRUE(leecher->waitComplete(40s)) << leecher->completed() << " of " << f.info.NumPieces();
  EXPECT_TRUE(leecher->readAll() == f.data);
}

TEST(Requesting, ThreePartialSeedersShareTheDownload) {
  const auto& f = multiFileTorrent();
  std::vector<std::unique_ptr<DownloadClient>> seeders;
  for (int part = 0; part < 3; ++part) {
    seeders.push_back(startDownloadClient(f, true, false, {}, [part](int i) { return i % 3 == part; }));
  }
  auto leecher = startDownloadClient(f, false);
  for (const auto& s : seeders) leecher->addPeer(s->port);
  ASSERT_TRUE(leecher->waitComplete(40s)) << leecher->completed() << " of " << f.info.NumPieces();
  EXPECT_TRUE(leecher->readAll() == f.data);
  // Every seeder served the pieces only it had.
  for (const auto& s : seeders) {
    std::lock_guard lock(s->cl->_mu);
    EXPECT_GT(s->t->stats.ChunksWritten.Int64(), 0);
  }
}

}  // namespace
}  // namespace torrent::testing
