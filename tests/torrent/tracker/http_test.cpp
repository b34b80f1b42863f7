/*
 * Checks the HTTP tracker client in two layers: first the functions that build announce queries,
 * decode bencoded answers and derive scrape URLs, then whole requests against a loopback server.
 * For the requests, a test registers handlers on a Server, start() runs its loop on a second
 * thread, and the client call blocks the test body until a reply or the deadline. What a handler
 * saw travels back through a Captured, read once that call has returned. Expected queries are
 * written out in full, so a change of order or escaping fails.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>

#include "base/sync.h"
#include "torrent/tracker/http/http.h"

namespace torrent::tracker::http {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The span borrows the string's memory, so the string has to outlive the decoding; a temporary
// lasts until the end of the full call expression.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

AnnounceRequest sampleRequest() {
  AnnounceRequest r;
  // The first three bytes need escaping and the other 17 do not, so the hash is expected as
  // %20%2B%FF followed by 17 plain letters.
  r.InfoHash_.fill('a');
  r.InfoHash_[0] = 0x20;
  r.InfoHash_[1] = 0x2b;
  r.InfoHash_[2] = 0xff;
  r.PeerId.fill('p');
  // A negative Left is expected in the query as 9223372036854775807, the largest signed 64-bit
  // value, while the negative Key keeps its sign as -5.
  r.Left = -1;
  r.Key = -5;
  r.Port = 6881;
  return r;
}

TEST(HttpQuery, EscapesBytesSortsNamesKeepsTheUrlsQuery) {
  const std::string ih = "%20%2B%FF" + std::string(17, 'a');
  const std::string rest = "&key=-5&left=9223372036854775807&peer_id=" + std::string(20, 'p') +
                           "&port=6881&supportcrypto=1&uploaded=0";
  EXPECT_EQ(AnnounceQuery("", sampleRequest(), {}), "compact=1&downloaded=0&info_hash=" + ih + rest);
  AnnounceRequest started = sampleRequest();
  started.Event.v = AnnounceEvent::Started;
  AnnounceOpt opt;
  opt.ClientIp4 = net::ParseIP("1.2.3.4");
  opt.ClientIp6 = net::ParseIP("::1");
  // The URL's own query stays in front exactly as given, even with its raw space, and only the
  // added parameters are sorted and escaped. Each client address appears twice: under the repeated
  // name ip and under ipv4 or ipv6.
  EXPECT_EQ(AnnounceQuery("passkey=x y", started, opt),
            "passkey=x y&compact=1&downloaded=0&event=started&info_hash=" + ih +
                "&ip=1.2.3.4&ip=%3A%3A1&ipv4=1.2.3.4&ipv6=%3A%3A1" + rest);
}

TEST(HttpResponse, DecodesPeerForms) {
  const std::string compact = "d8:intervali1800e5:peers6:\x0a\x00\x00\x01\x1a\xe1" "e"s;
  auto r = DecodeAnnounceResponse(bytes(compact + "trailing"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Interval, 1800);
  ASSERT_EQ(r->Peers.size(), 1u);
  EXPECT_EQ(r->Peers[0].String(), "10.0.0.1:6881");

  const std::string v6(16, '\0');
  // Two dictionary peers come first, then one compact IPv6 peer: 15 zero bytes and 0x01 make ::1,
  // and 0x00 0x50 makes port 80. The decoder is expected to append peers6 entries after those of
  // peers. The peer id "ab" prints as its hex bytes, 6162.
  const std::string list = "d8:completei2e10:incompletei3e5:peersld2:ip9:127.0.0.17:peer id2:ab4:porti80eed"
                           "2:ip13:tracker.local4:porti81eee6:peers618:" + v6.substr(0, 15) + "\x01\x00\x50" "e"s;
  r = DecodeAnnounceResponse(bytes(list));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Seeders, 2);
  EXPECT_EQ(r->Leechers, 3);
  ASSERT_EQ(r->Peers.size(), 3u);
  EXPECT_EQ(r->Peers[0].String(), "6162 at 127.0.0.1:80");
  EXPECT_FALSE(r->Peers[1].IP);  // a host name is not resolved
  EXPECT_EQ(r->Peers[2].String(), "[::1]:80");
}

TEST(HttpResponse, HostileAnswersGiveErrors) {
  struct Case {
    std::string body;
    std::string error;  // a part of the error text
  };
  // The brackets balance, so this is well-formed bencode and the case is about nesting 40 lists
  // deep, not about syntax.
  const std::string deep = std::string(40, 'l') + std::string(40, 'e');
  // In the third body the key is peers6 and 7: starts a string of seven bytes, one that 18 does
  // not divide. The interval 99999999999 does not fit in 32 bits, "le" has a list where a
  // dictionary belongs, and the last body ends right after a key.
  for (const Case& c : {
           Case{"d14:failure reason6:bannede", "tracker gave failure reason: \"banned\""},
           Case{"d5:peers5:abcdee", "not a multiple of 6"},
           Case{"d6:peers67:abcdefge", "not a multiple of 18"},
           Case{"d5:peersi3ee", "unsupported type: int64"},
           Case{"d5:peersli1eee", "error decoding"},
           Case{"d5:peersld4:porti1eeee", "error decoding"},
           Case{"d1:x" + deep + "e", "error decoding"},
           Case{"d8:intervali99999999999ee", "error decoding"},
           Case{"le", "error decoding"},
           Case{"d5:peers", "error decoding"},
       }) {
    const auto r = DecodeAnnounceResponse(bytes(c.body));
    ASSERT_FALSE(r) << c.body;
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << c.body << ": " << r.error().message();
  }
}

TEST(HttpScrape, UrlReplacesTheLastElement) {
  EXPECT_EQ(ScrapeUrl("http://t.example/announce?pk=1"), "http://t.example/scrape?pk=1");
  EXPECT_EQ(ScrapeUrl("http://t.example/a/announce"), "http://t.example/a/scrape");
}

// A value a server handler records for the test body. The handler runs on the server's thread,
// and the reply that orders it before the test's read passes through libraries ThreadSanitizer
// cannot see into, so the order is made visible here.
class Captured {
 public:
  void set(std::string v) {
    std::lock_guard lock(mu_);
    value_ = std::move(v);
  }
  std::string get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;
  std::string value_;
};

// A loopback HTTP tracker for one test.
class Server {
 public:
  // Binding here rather than in start() makes the port known at once, so url() and port() work
  // before the server runs.
  Server() { port_ = svr.bind_to_any_port("127.0.0.1"); }
  ~Server() {
    // A server that was never started has no loop to stop and no thread to join. Otherwise stop()
    // must precede join(), since the thread ends only when the loop returns.
    if (!thread_.joinable()) return;
    svr.stop();
    thread_.join();
  }
  // Serves the routes registered so far: the server's threads read them without a lock.
  void start() {
    thread_ = std::thread([this] { svr.listen_after_bind(); });
    // Connections queue on the bound socket already; stop() needs the loop to have started.
    while (!svr.is_running()) std::this_thread::sleep_for(1ms);
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  int port() const { return port_; }
  httplib::Server svr;

 private:
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpClient, StatusHostHeaderAndCaps) {
  Server s;
  Captured host;
  s.svr.Get("/announce", [&](const httplib::Request& req, httplib::Response& res) {
    host.set(req.get_header_value("Host"));
    res.set_content("d8:intervali60e5:peers0:e", "text/plain");
  });
  s.svr.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no \"such\"", "text/plain");
  });
  s.svr.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
    // The length prefix matches the string, so the answer is well formed and it is its size, twice
    // the cap, that has to be refused.
    res.set_content("d5:peers" + std::to_string(2 * kMaxResponseBody) + ":" + std::string(2 * kMaxResponseBody, 'x') + "e",
                    "text/plain");
  });
  ostrim::Event release;
  s.svr.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    // Holds the reply far beyond the client's 300ms deadline; the 30s bound lets the handler end
    // even if nobody sets the event.
    release.waitFor(30s);
    res.set_content("de", "text/plain");
  });
  s.start();
  const auto ctx = ostrim::Context::Background();

  AnnounceOpt byName;
  // Names under .invalid never resolve, so success shows that this value changes only the Host
  // header while the connection still goes to the URL's address.
  byName.HostHeader = "tracker.invalid:" + std::to_string(s.port());
  auto r = HttpClient(s.url("/announce"), "").Announce(ctx, sampleRequest(), byName);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Interval, 60);
  EXPECT_EQ(host.get(), byName.HostHeader);

  r = HttpClient(s.url("/missing"), "").Announce(ctx, sampleRequest(), {});
  ASSERT_FALSE(r);
  // The error carries the status and the body in quoted form, with the body's own quotes escaped.
  EXPECT_EQ(r.error().message(), "response from tracker: 404 Not Found: \"no \\\"such\\\"\"");

  r = HttpClient(s.url("/huge"), "").Announce(ctx, sampleRequest(), {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("response body too large"), std::string::npos) << r.error().message();

  const auto [short_, cancel] = ostrim::Context::WithTimeout(ctx, 300ms);
  r = HttpClient(s.url("/stall"), "").Announce(short_, sampleRequest(), {});
  cancel();
  // Frees the stalled handler before the Server's destructor joins the thread, which would
  // otherwise wait out the rest of the 30s.
  release.set();
  ASSERT_FALSE(r);
  EXPECT_TRUE(ostrim::Is(r.error(), ostrim::ErrDeadlineExceeded()) || ostrim::Is(r.error(), ostrim::ErrCanceled()))
      << r.error().message();
}

TEST(HttpClient, ScrapeAsksForEachInfoHashInOrder) {
  Server s;
  Captured query;
  s.svr.Get("/scrape", [&](const httplib::Request& req, httplib::Response& res) {
    // Keeps the raw text after the question mark, so the order of parameters and their escaping
    // can be compared. Without a question mark, npos + 1 wraps to 0 and the whole target is
    // stored.
    query.set(req.target.substr(req.target.find('?') + 1));
    res.set_content("d5:filesd20:" + std::string(20, 'b') + "d8:completei1e10:downloadedi2e10:incompletei3eeee",
                    "text/plain");
  });
  s.start();
  InfoHash a, b;
  a.fill('a');
  b.fill('b');
  const auto r = HttpClient(s.url("/announce?pk=1"), "").Scrape(ostrim::Context::Background(), {a, b});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(query.get(), "info_hash=" + std::string(20, 'a') + "&info_hash=" + std::string(20, 'b') + "&pk=1");
  // Results follow the order of the request. The answer mentions only the second hash, so the
  // first is expected to get a zeroed entry instead of being left out, which would shift the
  // others.
  EXPECT_EQ(*r, (ScrapeResponse{{}, {1, 2, 3}}));
}

}  // namespace
}  // namespace torrent::tracker::http
