/*
 * Fetches torrent files over HTTP from a loopback server and checks what a torrent known by info
 * hash accepts from them. Routes are installed before the server thread starts, and the tests then
 * poll the captured log and the torrent's state, because UseSources works in the background. The
 * second test calls the fetch function directly to check its limits on size, time, cancellation
 * and URL scheme.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "torrent/storage/memory.h"
#include "torrent_fixture.h"

namespace torrent {
namespace {

using namespace std::chrono_literals;
using testing::makeTorrent;
using testing::patternBytes;
using testing::TestClient;

// A loopback HTTP server for the test's lifetime, serving the routes set up before it starts (the
// server's threads read its routes without a lock).
class Server {
 public:
  // Binding comes before the thread starts, so the port is known and a failure throws while there
  // is no thread to join. The constructor returns only once the server runs.
  explicit Server(const std::function<void(httplib::Server&)>& routes) {
    routes(svr_);
    port_ = svr_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    // Stopping a server that has not begun to run would leave its thread serving for ever.
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The stop makes the listening call return; joining first would wait for ever.
  ~Server() {
    svr_.stop();
    thread_.join();
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
};

// The info bytes go in exactly as the fixture made them, since the info hash is taken over those
// bytes. The webseed host is under the reserved .invalid domain, which never resolves.
std::string metainfoDocument(const testing::FixtureTorrent& f) {
  metainfo::MetaInfo mi;
  mi.InfoBytes = bencode::Bytes(f.infoBytes);
  mi.UrlList.push_back("http://webseed.invalid/");
  const auto raw = bencode::MustMarshal(mi);
  return {raw.begin(), raw.end()};
}

// Polls up to 500 times with 10 ms between tries, so it gives up after about 5 seconds plus the
// time the condition itself takes.
bool waitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Sources that cannot be used come first and must leave the torrent without info and with its old
// name. The good source then has to work on the same torrent, which shows that the earlier
// failures left nothing behind that blocks it.
TEST(TorrentSources, AGoodSourceGivesTheInfoAndAHostileOneChangesNothing) {
  const auto f = makeTorrent(patternBytes(3000), 1024, {}, "wanted");
  const auto other = makeTorrent(patternBytes(3000, 2), 1024, {}, "impostor");
  Server s([&](httplib::Server& svr) {
    // Text after the bencoded document must not make the source fail.
    svr.Get("/good.torrent", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(metainfoDocument(f) + "trailing bytes are not read", "application/x-bittorrent");
    });
    // A well-formed torrent, but for another info hash, so it can only be refused by comparing
    // hashes.
    svr.Get("/other.torrent", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(metainfoDocument(other), "application/x-bittorrent");
    });
    svr.Get("/missing.torrent", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // The redirect leads from HTTP to a file URL, so the scheme has to be checked again on the
    // redirect target and not just on the first URL.
    svr.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
  });

  TestClient tc;
  auto [t, isNew] = tc.cl->AddTorrentInfoHashWithStorage(f.infoHash, storage::NewMemory());
  t->SetDisplayName("before");
  const std::vector<std::string> hostile = {s.url("/other.torrent"), s.url("/missing.torrent"), s.url("/redirect"),
                                            "file:///etc/passwd"};
  t->UseSources(hostile);
  // Each of the four sources fails for its own reason, and the log text tells them apart. State is
  // examined only after all four warnings are there, as an earlier look could pass before a fetch
  // had ended.
  ASSERT_TRUE(waitFor([&] {
    return tc.capture->has(log::Level::Warning, "[err=torrent source is for info hash " + other.infoHash.HexString()) &&
           tc.capture->has(log::Level::Warning, "/missing.torrent\" [err=unexpected response status code: 404]") &&
           tc.capture->has(log::Level::Warning, "/redirect\" [err=Get ") &&
           tc.capture->has(log::Level::Warning, "\"file:///etc/passwd\" [err=unsupported protocol scheme \"file\"]");
  }));
  EXPECT_FALSE(t->haveInfo());
  EXPECT_EQ(t->Name(), "before");
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard lock(t->activeSourcesMu);
    return t->activeSources.empty();
  }));

  // The same URL given twice must do no harm. Once the info arrives, the name from it replaces the
  // display name set before.
  t->UseSources({s.url("/good.torrent"), s.url("/good.torrent")});
  ASSERT_TRUE(t->GotInfo()->waitFor(5s));
  EXPECT_EQ(t->Name(), "wanted");
  EXPECT_TRUE(waitFor([&] { return tc.capture->has(log::Level::Debug, "/good.torrent\" [err=<nil>]"); }));
  // With the info known no fetch starts.
  t->UseSources({s.url("/missing.torrent")});
  // There is no polling here: a fetch that had been started would already be entered in the set.
  std::lock_guard lock(t->activeSourcesMu);
  EXPECT_TRUE(t->activeSources.empty());
}

TEST(TorrentSources, FetchesAreBoundedInSizeAndTime) {
  Server s([](httplib::Server& svr) {
    svr.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(std::size_t{3} << 20, 'x'), "application/octet-stream");
    });
    svr.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("de", "application/octet-stream");
    });
  });
  httpget::Options opts;
  // The limit is 1 MiB against a body of 3 MiB, and the timeout 300 ms against an answer that
  // takes 1500 ms, so each request breaks just one limit.
  opts.maxBody = std::size_t{1} << 20;
  opts.timeout = 300ms;
  const auto bg = ostrim::Context::Background();
  auto huge = getTorrentSource(bg, s.url("/huge"), opts);
  ASSERT_FALSE(huge);
  EXPECT_TRUE(ostrim::Is(huge.error(), httpget::ErrBodyTooLarge())) << huge.error().message();
  auto slow = getTorrentSource(bg, s.url("/slow"), opts);
  ASSERT_FALSE(slow);
  EXPECT_TRUE(ostrim::Is(slow.error(), ostrim::ErrDeadlineExceeded())) << slow.error().message();
  // The timeout is raised well above the 1500 ms answer, so that only the cancel at 200 ms can end
  // the request.
  opts.timeout = 10s;
  auto [ctx, cancel] = ostrim::Context::WithCancel(bg);
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  auto cancelled = getTorrentSource(ctx, s.url("/slow"), opts);
  // Joined before the assertion, because a failing ASSERT returns from the test and destroying a
  // joinable std::thread terminates the process.
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), ostrim::ErrCanceled());
  // Covers a URL without a scheme and one that merely begins with the letters of http: the whole
  // scheme has to match.
  for (const char* url : {"ftp://127.0.0.1/x.torrent", "gopher://127.0.0.1/", "/relative", "HTTPX://a/"}) {
    auto r = getTorrentSource(bg, url, opts);
    ASSERT_FALSE(r);
    EXPECT_TRUE(ostrim::Is(r.error(), httpget::ErrUnsupportedScheme())) << url;
  }
}

}  // namespace
}  // namespace torrent
