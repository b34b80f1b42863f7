// Torrents downloaded from nginx as their web seed: single- and multi-file, with names that need
// escaping and chunks across files, and next to a python3-libtorrent seeder of the same torrent.

#include <gtest/gtest.h>

#include <thread>

#include "nginx.h"
#include "seeder.h"
#include "webseed_fixture.h"

namespace torrent::testing {
namespace {

TEST(WebseedDownload, SingleFileFromNginx) {
  const auto f = makeTorrent(patternBytes(300'001, 21), 32768, {}, "single file \xc3\xbc+1.bin");
  TempDir root;
  writeFiles(f, root.path);
  Nginx nginx(root.path);
  for (const std::string& url : {nginx.url("/"), nginx.url("/single%20file%20%C3%BC%2B1.bin")}) {
    SCOPED_TRACE(url);
    auto dc = downloadFrom(f, {url});
    expectDownloaded(*dc, f);
    const auto seeds = dc->t->WebseedPeerConns();
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(seeds[0]->_stats.ChunksReadUseful.Int64(), (300'001 + 16383) / 16384);
  }
  for (const auto& line : nginx.accessLog()) EXPECT_NE(line.find("\" 206 "), std::string::npos) << line;
}

// Names with blanks, UTF-8 and characters that must be escaped; an empty file; pieces and
// chunks that cross file boundaries.
TEST(WebseedDownload, MultiFileFromNginx) {
  const std::vector<std::int64_t> lengths{10'000, 0, 40'001, 1, 123'457, 16'384};
  std::int64_t total = 0;
  for (auto l : lengths) total += l;
  const auto f = renamed(makeTorrent(patternBytes(static_cast<std::size_t>(total), 22), 32768, lengths, "multi dir"),
                         {{"a b", "c d.txt"},
                          {"empty"},
                          {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
                          {"q?x#y"},
                          {"100% a+b;c,d=e&f"},
                          {"sub", "deeper", "last"}});
  TempDir root;
  writeFiles(f, root.path);
  Nginx nginx(root.path);
  auto dc = downloadFrom(f, {nginx.url("/")});
  expectDownloaded(*dc, f);
  bool crossing = false;
  for (const auto& line : nginx.accessLog()) {
    // Whole files are asked for without a range, parts of files with one.
    EXPECT_TRUE(line.find(" \"-\" 200 ") != std::string::npos || line.find("\" 206 ") != std::string::npos) << line;
    // The first chunk holds the first file, the empty one and the start of the third.
    if (line == "/multi%20dir/%C3%A9t%C3%A9%20%E2%82%AC \"bytes=0-6383\" 206 6384") crossing = true;
  }
  EXPECT_TRUE(crossing);
  EXPECT_NE(dc->status().find("webseeds:\n- " + nginx.url("/") + "\n  last unhandled error: never\n"),
            std::string::npos)
      << dc->status();
}

// The web seed and a python3-libtorrent seeder of the same torrent both deliver.
TEST(WebseedDownload, NextToALibtorrentSeeder) {
  SeederOptions so;
  so.length = 8 << 20;
  so.pieceLength = 64 << 10;
  auto seeder = LibtorrentSeeder::Start(so);
  ASSERT_TRUE(seeder) << seeder.error().message();
  // Each web-seed connection is held to 512 KiB/s, so the seeder has pieces left to give.
  Nginx nginx((*seeder)->Dir(), "limit_rate 512k;");
  auto mi = metainfo::LoadFromFile((*seeder)->Dir() + "/data.bin.torrent");
  ASSERT_TRUE(mi) << mi.error().message();
  mi->UrlList = {nginx.url("/data.bin")};
  auto [spec, err] = TorrentSpecFromMetaInfoErr(*mi);
  ASSERT_FALSE(err);
  auto dc = std::make_unique<DownloadClient>();
  dc->cl = *Client::New(loopbackClientConfig());
  TempDir store;
  spec.Storage = storage::NewFile(store.path, storage::NewMapPieceCompletion());
  auto added = dc->cl->AddTorrentSpec(spec);
  ASSERT_FALSE(added.err) << added.err.message();
  dc->t = added.t;
  dc->t->DownloadAll();
  dc->addPeer((*seeder)->Port());
  ASSERT_TRUE(dc->waitComplete(90s)) << dc->status();
  std::ifstream in((*seeder)->Dir() + "/data.bin", std::ios::binary);
  const std::vector<std::uint8_t> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(dc->readAll() == want);
  const auto seeds = dc->t->WebseedPeerConns();
  ASSERT_EQ(seeds.size(), 1u);
  const auto fromWeb = seeds[0]->_stats.ChunksReadUseful.Int64();
  const auto all = dc->t->stats.ChunksReadUseful.Int64();
  EXPECT_GT(fromWeb, 0);
  EXPECT_GT(all - fromWeb, 0) << "nothing came from the libtorrent seeder";
}

}  // namespace
}  // namespace torrent::testing
