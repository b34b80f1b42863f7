// Downloads from web seeds that answer wrongly: what is stored stays right, and failures are
// rejections that the web seed comes back to later.

#include <gtest/gtest.h>

#include <thread>

#include "raw_http_server.h"
#include "webseed_fixture.h"

namespace torrent::testing {
namespace {

// A server that spoils the first answer for one chunk: its piece fails its check, is asked for
// again, and what is stored in the end is right.
TEST(WebseedDownload, AWrongAnswerCostsOnlyAPieceCheck) {
  const auto f = makeTorrent(patternBytes(200'000, 23), 32768);
  std::atomic<int> askedForSpoiled{0};
  RawHttpServer s([&](int fd, const RawRequest& r) {
    if (r.range == "bytes=65536-81919" && askedForSpoiled++ == 0) {
      // Right status and length, wrong bytes.
      return sendAll(fd, responseHead(206, 16384) + std::string(16384, '\x55'));
    }
    return serveCorrectly(fd, r, f.data);
  });
  auto dc = downloadFrom(f, {s.url("/f")});
  expectDownloaded(*dc, f);
  EXPECT_GE(askedForSpoiled.load(), 2);
  EXPECT_GE(dc->t->stats.PiecesDirtiedBad.Int64(), 1);
}

// A server that ignores Range and sends whole files still serves a small torrent: the bytes
// before each range are dropped, those after it never read.
TEST(WebseedDownload, AServerIgnoringRangeServesASmallTorrent) {
  const auto f = makeTorrent(patternBytes(45'000, 24), 16384);
  RawHttpServer s([&](int fd, const RawRequest&) {
    return sendAll(fd, responseHead(200, static_cast<std::int64_t>(f.data.size())) +
                           std::string(f.data.begin(), f.data.end()));
  });
  auto dc = downloadFrom(f, {s.url("/f")});
  expectDownloaded(*dc, f);
}

// Failures are rejections: nothing is stored, and the web seed asks again only after a while.
TEST(WebseedDownload, FailuresAreRejectedAndAskedForLater) {
  const auto f = makeTorrent(patternBytes(400'000, 25), 32768);
  RawHttpServer s([&](int fd, const RawRequest&) { return sendAll(fd, responseHead(404, 0)); });
  auto dc = downloadFrom(f, {s.url("/f")});
  std::vector<RawRequest> reqs;
  for (int i = 0; i < 2000 && reqs.size() < 3; ++i) {
    std::this_thread::sleep_for(10ms);
    reqs = s.requests();
  }
  ASSERT_GE(reqs.size(), 3u);
  // A rejected request is not asked for again in the update it causes: the idle web seed's
  // own update comes after its delay.
  for (std::size_t i = 1; i < reqs.size(); ++i) {
    EXPECT_GE(reqs[i].at - reqs[i - 1].at, webseedPeer::updateRequestsDelay) << i;
  }
  EXPECT_EQ(dc->t->BytesCompleted(), 0);
  EXPECT_EQ(dc->t->stats.ChunksReadUseful.Int64(), 0);
  EXPECT_EQ(dc->status().find("last unhandled error: never"), std::string::npos);
}

}  // namespace
}  // namespace torrent::testing
