// The web-seed peer on its own: adding it, what it has before and after the info, how many
// requests it fetches at once, and its end with the torrent.

#include <gtest/gtest.h>

#include <thread>

#include "raw_http_server.h"
#include "torrent/storage/memory.h"
#include "webseed_fixture.h"

namespace torrent::testing {
namespace {

// Sixteen requests are fetched at once, however many the web seed holds; closing the torrent
// ends those still running. The server answers the first 31 requests, which lets the web seed's
// request count grow to 32 (it doubles with each update), and leaves the rest hanging.
TEST(WebseedPeer, SixteenRequestsAtOnceAndCloseEndsThem) {
  const auto f = makeTorrent(patternBytes(80 * 16384, 26), 16384);
  std::atomic<int> answered{0};
  RawHttpServer s([&](int fd, const RawRequest& r) {
    if (answered++ < 31) return serveCorrectly(fd, r, f.data);
    char c;
    (void)::recv(fd, &c, 1, 0);
    return false;
  });
  auto dc = downloadFrom(f, {s.url("/f")});
  auto& ws = static_cast<webseedPeer&>(*dc->t->WebseedPeerConns().at(0));
  bool full = false;
  for (int i = 0; i < 2000 && !full; ++i) {
    std::this_thread::sleep_for(5ms);
    std::lock_guard lock(dc->cl->_mu);
    full = ws.activeRequests.size() == 16 && ws.Requests.GetCardinality() > 16;
  }
  ASSERT_TRUE(full) << dc->status();
  for (int i = 0; i < 2000 && s.requests().size() < 31u + 16u; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(s.requests().size(), 31u + 16u);
  const auto start = std::chrono::steady_clock::now();
  dc->t->Drop();
  dc->cl->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(WebseedPeer, AddingAndWhatItHas) {
  const auto f = makeTorrent(patternBytes(100'000, 27), 32768, {50'000, 50'000});
  TestClient tc;
  auto t = tc.cl->AddTorrentOpt({f.infoHash, storage::NewMemory(), 0, std::nullopt}).first;
  t->AddWebSeeds({"http://127.0.0.1:1/dir/", "http://127.0.0.1:1/nodir", "http://127.0.0.1:1/dir/", "gopher://x/"});
  std::map<std::string, std::pair<bool, bool>> before, after;
  {
    std::lock_guard lock(tc.cl->_mu);
    ASSERT_EQ(t->webSeeds.size(), 3u);
    for (const auto& [u, p] : t->webSeeds) before[u] = p->peerHasAllPieces();
  }
  ASSERT_FALSE(t->SetInfoBytes(f.infoBytes));
  {
    std::lock_guard lock(tc.cl->_mu);
    for (const auto& [u, p] : t->webSeeds) after[u] = p->peerHasAllPieces();
    EXPECT_EQ(t->piece(0).availability(), 1);
  }
  for (const auto& [u, v] : before) EXPECT_EQ(v, std::make_pair(true, false)) << u;
  EXPECT_EQ(after["http://127.0.0.1:1/dir/"], std::make_pair(true, true));
  EXPECT_EQ(after["http://127.0.0.1:1/nodir"], std::make_pair(false, true));
  EXPECT_EQ(after["gopher://x/"], std::make_pair(false, true));

  auto cfg = NewDefaultClientConfig();
  cfg->DisableWebseeds = true;
  Client off(cfg);
  auto t2 = off.AddTorrentInfoHash(f.infoHash).first;
  t2->AddWebSeeds({"http://127.0.0.1:1/dir/"});
  EXPECT_TRUE(t2->WebseedPeerConns().empty());
}

}  // namespace
}  // namespace torrent::testing
