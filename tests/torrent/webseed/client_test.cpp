// The web-seed HTTP client against a server of the test's own: how a byte range of a torrent
// becomes ranged GETs per file, and what each kind of wrong answer gives.

#include "torrent/webseed/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "../torrent_fixture.h"
#include "raw_http_server.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;
using webseed::ErrBadResponse;

// The pieces a client offers depend on both its URL and the info, so Url is filled in before
// SetInfo.
webseed::Client clientFor(const std::string& url, const FixtureTorrent& f) {
  webseed::Client c;
  c.Url = url;
  c.SetInfo(std::make_shared<const metainfo::Info>(f.info));
  return c;
}

// Blocks until the request ends. The offset counts from the start of the torrent's data, not of a
// file.
webseed::RequestResult fetch(const webseed::Client& c, std::int64_t off, std::int64_t len) {
  return c.NewRequest({off, len})->Wait();
}

TEST(WebseedClient, PathEscaping) {
  const struct {
    std::vector<std::string> parts;
    std::string want;
  } cases[] = {
      {{"a b", "c+d", "e/f"}, "a%20b/c%2Bd/e%2Ff"},
      {{"keep-_.~$&:=@AZaz09"}, "keep-_.~$&:=@AZaz09"},
      {{"q?x;y,z#%"}, "q%3Fx%3By%2Cz%23%25"},
      {{"\xc3\xbc\xe2\x82\xac"}, "%C3%BC%E2%82%AC"},
      {{"n", "..", "."}, "n/../."},
  };
  // Each part is escaped by itself and the results are joined with "/", so a slash inside a part
  // becomes %2F while the separators stay. Non-ASCII text is escaped byte by byte, and dot parts
  // pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(webseed::defaultPathEscaper(c.parts), c.want);
}

TEST(WebseedClient, WhichUrlsServeWhichTorrents) {
  // 40000 bytes in pieces of 16384 make 3 pieces, the last one 7232 bytes long. A usable URL
  // offers all 3 and an unusable one offers 0: a multi-file torrent needs the trailing slash, a
  // single file does not, and the scheme's case is ignored.
  const auto single = makeTorrent(patternBytes(40000), 16384);
  const auto multi = makeTorrent(patternBytes(40000), 16384, {20000, 20000});
  const struct {
    std::string url;
    const FixtureTorrent* f;
    std::uint64_t pieces;
  } cases[] = {
      {"http://h/file", &single, 3},   {"http://h/dir/", &single, 3}, {"HTTPS://h/dir/", &multi, 3},
      {"http://h/dir", &multi, 0},     {"ftp://h/dir/", &multi, 0},   {"file:///etc/", &single, 0},
      {"not a url", &single, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clientFor(c.url, *c.f).Pieces.GetCardinality(), c.pieces) << c.url;
  }
}

// A chunk crossing two files is two GETs, each ranged inside its file, and the bodies join.
TEST(WebseedClient, ARangeAcrossFilesIsOneRangedGetPerFile) {
  const auto data = patternBytes(50000, 3);
  // The files cover bytes 0-19999, nothing, and 20000-49999. The chunk 16384-32767 therefore takes
  // 3616 bytes from the first and 12768 from the third, and the empty file between them gets no
  // request.
  auto f = makeTorrent(data, 32768, {20000, 0, 30000}, "to p");
  f.info.Files[0].Path = {"a dir", "f+1"};
  f.info.Files[2].Path = {"\xc3\xbc?"};
  RawHttpServer s([&](int fd, const RawRequest& r) {
    const bool first = r.path.find("f%2B1") != std::string::npos;
    // Ranges arrive relative to a file, so the handler must cut that file's bytes out of the
    // torrent's data before serveCorrectly applies the range.
    const std::vector<std::uint8_t> file(data.begin() + (first ? 0 : 20000), data.begin() + (first ? 20000 : 50000));
    return serveCorrectly(fd, r, file);
  });
  const auto c = clientFor(s.url("/base/"), f);
  const auto res = fetch(c, 16384, 16384);
  ASSERT_FALSE(res.Err) << res.Err.message();
  EXPECT_EQ(res.Bytes, std::vector<std::uint8_t>(data.begin() + 16384, data.begin() + 32768));
  const auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/base/to%20p/a%20dir/f%2B1");
  EXPECT_EQ(reqs[0].range, "bytes=16384-19999");
  EXPECT_EQ(reqs[1].path, "/base/to%20p/%C3%BC%3F");
  EXPECT_EQ(reqs[1].range, "bytes=0-12767");
}

TEST(WebseedClient, AWholeFileIsAskedForWithoutRange) {
  const auto data = patternBytes(16384, 4);
  const auto f = makeTorrent(data, 16384);
  RawHttpServer s([&](int fd, const RawRequest& r) { return serveCorrectly(fd, r, data); });
  const auto res = fetch(clientFor(s.url("/exact/name.bin"), f), 0, 16384);
  ASSERT_FALSE(res.Err) << res.Err.message();
  EXPECT_EQ(res.Bytes, data);
  ASSERT_EQ(s.requests().size(), 1u);
  EXPECT_EQ(s.requests()[0].path, "/exact/name.bin");
  EXPECT_EQ(s.requests()[0].range, "");
  // The range would end at 17000, past the file's 16384 bytes, so it fails as out of bounds.
  EXPECT_TRUE(fetch(clientFor(s.url("/x"), f), 16000, 1000).Err == webseed::ErrOutOfFileBounds());
}

// What each wrong answer to a request for 16384 bytes at the given offset gives.
TEST(WebseedClient, WrongAnswers) {
  const auto data = patternBytes(200000, 5);
  const auto f = makeTorrent(data, 16384);
  // Ignores the requested range and sends all 200000 bytes with status 200. The client can drop
  // the bytes before a nearby range, but refuses when the range starts too far in.
  const auto whole = [&](int fd, const RawRequest&) {
    return sendAll(fd, responseHead(200, static_cast<std::int64_t>(data.size())) +
                           std::string(data.begin(), data.end()));
  };
  const struct {
    std::string name;
    std::int64_t offset;
    RawHttpServer::Handler handler;
    // Matched as a part of the message. "nsupported protocol" lacks its first letter, so either
    // capitalisation matches.
    std::string wantErr;  // empty: the right bytes
  } cases[] = {
      {"200 with the whole file, range near the start", 16384, whole, ""},
      {"200 with the whole file, range far in", 65536, whole, "resp status ok but requested range"},
      {"206 short", 16384,
       [](int fd, const RawRequest&) { return sendAll(fd, responseHead(206, 100) + std::string(100, 'x')); },
       "got 100 bytes, expected 16384"},
      {"206 of another range", 16384,
       [&](int fd, const RawRequest&) {
         // The length is exactly what was asked for, so only the Content-Range header shows that
         // these are the wrong bytes.
         return sendAll(fd, responseHead(206, 16384, "Content-Range: bytes 0-16383/200000\r\n") +
                                std::string(data.begin(), data.begin() + 16384));
       },
       "resp status partial content with range \"bytes 0-16383/200000\", requested \"bytes=16384-32767\""},
      {"206 longer than asked", 16384,
       [&](int fd, const RawRequest&) {
         // Bytes 16384 to 32768 inclusive, one more than asked. The first 16384 are right, yet the
         // answer is rejected, not cut to size.
         return sendAll(fd, responseHead(206, 16385) + std::string(data.begin() + 16384, data.begin() + 32769));
       },
       "got 16385 bytes, expected 16384"},
      {"404", 16384, [](int fd, const RawRequest&) { return sendAll(fd, responseHead(404, 0)); },
       "unhandled response status code (404)"},
      {"500 with a body", 16384,
       [](int fd, const RawRequest&) { return sendAll(fd, responseHead(500, 5) + "oops!"); },
       "unhandled response status code (500)"},
      {"redirect to a file URL", 16384,
       [](int fd, const RawRequest&) { return sendAll(fd, responseHead(302, 0, "Location: file:///etc/passwd\r\n")); },
       "nsupported protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer s(c.handler);
    const auto res = fetch(clientFor(s.url("/f"), f), c.offset, 16384);
    if (c.wantErr.empty()) {
      ASSERT_FALSE(res.Err) << res.Err.message();
      EXPECT_EQ(res.Bytes, std::vector<std::uint8_t>(data.begin() + c.offset, data.begin() + c.offset + 16384));
      continue;
    }
    ASSERT_TRUE(res.Err);
    EXPECT_NE(res.Err.message().find(c.wantErr), std::string::npos) << res.Err.message();
    // A failed request hands over no partial data, even when some of the body had arrived.
    EXPECT_TRUE(res.Bytes.empty());
  }
}

TEST(WebseedClient, ServiceUnavailableIsTheTooFastError) {
  const auto f = makeTorrent(patternBytes(40000), 16384);
  RawHttpServer s([](int fd, const RawRequest&) { return sendAll(fd, responseHead(503, 0)); });
  // Unlike the 404 and 500 above, a 503 has an error value of its own, which callers can test for
  // without reading the message.
  const auto res = fetch(clientFor(s.url("/f"), f), 16384, 16384);
  EXPECT_TRUE(ostrim::Is(res.Err, webseed::ErrTooFast())) << res.Err.message();
}

// A body that would go on for ever is not read past what was asked for.
TEST(WebseedClient, AnEndlessBodyIsNotRead) {
  const auto f = makeTorrent(patternBytes(1 << 20), 16384);
  // Atomic because the server's connection threads add to it while the test thread reads it.
  std::atomic<std::int64_t> sent{0};
  const std::int64_t huge = std::int64_t{1} << 40;
  RawHttpServer s([&](int fd, const RawRequest& r) {
    const int status = r.range.empty() ? 200 : 206;
    // Announces a body of 2^40 bytes; the loop below then sends until the client hangs up and
    // sendAll fails.
    if (!sendAll(fd, responseHead(status, huge))) return false;
    const std::string block(65536, 'z');
    while (sendAll(fd, block)) sent += static_cast<std::int64_t>(block.size());
    return false;
  });
  for (const std::int64_t off : {std::int64_t{0}, std::int64_t{16384}}) {
    const auto res = fetch(clientFor(s.url("/f"), f), off, 16384);
    ASSERT_TRUE(res.Err);
    EXPECT_NE(res.Err.message().find("expected 16384"), std::string::npos) << res.Err.message();
  }
  // Only what the sockets' buffers took before the client hung up.
  EXPECT_LT(sent.load(), std::int64_t{64} << 20);
}

// A server that never answers, or answers a byte at a time, meets the request's deadline; a
// cancelled request ends at once with the cancellation.
TEST(WebseedClient, HangingAndTricklingServersMeetTheDeadline) {
  const auto f = makeTorrent(patternBytes(40000), 16384);
  const auto hang = [](int fd, const RawRequest&) {
    // The client sends nothing after its request, so this recv blocks until the client disconnects
    // or the server's destructor shuts the socket down.
    char c;
    (void)::recv(fd, &c, 1, 0);
    return false;
  };
  RawHttpServer hanging(hang);
  // The handler refers to the server being constructed, which works because it runs only once a
  // client connects. One byte every 20 ms would need over five minutes for 16384 bytes, so steady
  // progress must not extend the deadline.
  RawHttpServer trickling([&](int fd, const RawRequest&) {
    if (!sendAll(fd, responseHead(206, 16384))) return false;
    while (!trickling.stopping() && sendAll(fd, "x")) std::this_thread::sleep_for(20ms);
    return false;
  });
  for (const auto* s : {&hanging, &trickling}) {
    auto c = clientFor(s->url("/f"), f);
    c.Timeout = 500ms;
    const auto start = std::chrono::steady_clock::now();
    const auto res = fetch(c, 16384, 16384);
    EXPECT_TRUE(ostrim::Is(res.Err, ostrim::ErrDeadlineExceeded())) << res.Err.message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
  // A new client without the 500 ms timeout, so that the cancellation, not that deadline, ends the
  // request.
  const auto c = clientFor(hanging.url("/f"), f);
  // The loop above already left one request in the hanging server's record. Waiting for the second
  // makes sure that Cancel meets a request the server has received.
  auto req = c.NewRequest({16384, 16384});
  while (hanging.requests().size() < 2) std::this_thread::sleep_for(5ms);
  req->Cancel();
  EXPECT_TRUE(ostrim::Is(req->Wait().Err, ostrim::ErrCanceled()));
}

}  // namespace
}  // namespace torrent::testing
