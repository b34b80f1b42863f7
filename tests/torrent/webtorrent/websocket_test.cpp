/*
 * Drives the WebSocket client against a raw loopback server whose bytes the tests choose, so both
 * valid traffic and protocol breaches can be put on the wire exactly. Most tests dial with the
 * server side running in a second thread, then use the two ends of the connection from the test's
 * thread. Errors are compared by message, and the close frame the client sends in reply is read
 * back from the socket. The last test instead dials a Node echo server over TLS to check
 * certificate trust and name matching.
 */
#include "torrent/webtorrent/websocket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tracker/tracker_process.h"

#include "webtorrent/ws_server.h"

namespace torrent::webtorrent::websocket {
namespace {

using testing::RawWsServer;

// Both ends of one upgraded connection: client is the code under test, server the raw socket on
// which frames are written and read by hand.
struct Dialed {
  ConnPtr client;
  net::ConnPtr server;
};

// Dial blocks until the upgrade is answered, so the server side must run in its own thread.
// Joining before the return makes server and srv.request safe to read. A failed dial is recorded
// here and gives a null client, which callers must check.
Dialed dial(RawWsServer& srv, std::size_t maxMessage = DefaultMaxMessageSize) {
  net::ConnPtr server;
  std::thread t([&] { server = srv.acceptUpgrade(); });
  Dialer d;
  d.MaxMessageSize = maxMessage;
  auto c = d.Dial(srv.url(), {{"X-Test", "1"}});
  t.join();
  EXPECT_TRUE(c) << (c ? "" : c.error().message());
  return {c ? *c : nullptr, server};
}

TEST(WebSocket, HandshakeAndMessagesBothWays) {
  RawWsServer srv;
  auto [c, s] = dial(srv);
  ASSERT_TRUE(c && s);
  EXPECT_TRUE(srv.request.starts_with("GET /announce HTTP/1.1\r\n"));
  EXPECT_EQ(srv.header("Sec-WebSocket-Version"), "13");
  EXPECT_EQ(srv.header("X-Test"), "1");
  ASSERT_FALSE(c->WriteText("hello"));
  const auto f = RawWsServer::readFrame(*s);
  // 0x80 marks the final fragment and 1 is the text opcode. Clients must mask their frames,
  // servers must not.
  EXPECT_EQ(f.first, 0x81);
  EXPECT_TRUE(f.masked);
  EXPECT_EQ(f.payload, "hello");
  // A ping between the fragments of a message is answered; the fragments join.
  RawWsServer::send(*s, RawWsServer::frame(0x01, "ab") + RawWsServer::frame(0x89, "p!") + RawWsServer::frame(0x80, "cd") +
                            RawWsServer::text(std::string(70000, 'x')));
  // The message came as 0x01 (text, not final) and 0x80 (final continuation), with the ping 0x89
  // in between.
  EXPECT_EQ(*c->ReadMessage(), "abcd");
  // 70000 does not fit the 16-bit length, so this frame uses the 64-bit form.
  EXPECT_EQ(c->ReadMessage()->size(), 70000u);
  // ReadMessage wrote this pong itself when it met the ping; it echoes the ping's payload.
  const auto pong = RawWsServer::readFrame(*s);
  EXPECT_EQ(pong.first, 0x8A);
  EXPECT_EQ(pong.payload, "p!");
  ASSERT_FALSE(c->WritePing());
  EXPECT_EQ(RawWsServer::readFrame(*s).first, 0x89);
  // The peer's close is answered in kind and ends reading.
  RawWsServer::send(*s, RawWsServer::frame(0x88, std::string("\x03\xE8", 2)));
  // The two payload bytes are the status in big-endian order: 0x03E8 is 1000, a normal closure.
  const auto r = c->ReadMessage();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "websocket: closed by peer (status 1000)");
  const auto closeReply = RawWsServer::readFrame(*s);
  EXPECT_EQ(closeReply.first, 0x88);
  EXPECT_EQ(closeReply.payload, std::string("\x03\xE8", 2));
}

TEST(WebSocket, WritesAndCloseGoAheadBesideABlockedReader) {
  RawWsServer srv;
  auto [c, s] = dial(srv);
  ASSERT_TRUE(c && s);
  // Written by the reader thread and looked at only after the join.
  Result<std::string> read;
  std::thread reader([&] { read = c->ReadMessage(); });
  // The pong shows the reader inside ReadMessage; nothing more comes, so it waits on the socket.
  RawWsServer::send(*s, RawWsServer::frame(0x89, "r"));
  EXPECT_EQ(RawWsServer::readFrame(*s).first, 0x8A);
  ASSERT_FALSE(c->WriteText("beside"));
  EXPECT_EQ(RawWsServer::readText(*s), "beside");
  // Closing from this thread must wake the blocked reader; if it did not, the join below would
  // hang. The reader then gets ErrClosed rather than the "closed by peer" error, since the close
  // began on this side.
  ASSERT_FALSE(c->Close());
  reader.join();
  ASSERT_FALSE(read);
  EXPECT_TRUE(ostrim::Is(read.error(), net::ErrClosed())) << read.error().message();
  const auto f = RawWsServer::readFrame(*s);
  EXPECT_EQ(f.first, 0x88);
  EXPECT_EQ(f.payload, std::string("\x03\xE8", 2));
  // A first byte of 0 is how readFrame reports the end of the stream, so nothing follows the close
  // frame.
  EXPECT_EQ(RawWsServer::readFrame(*s).first, 0);
  EXPECT_EQ(c->WriteText("late").message(), "websocket: close sent");
}

TEST(WebSocket, BreachesEndTheConnection) {
  // One breach: the raw bytes the server sends, the error ReadMessage must return and the status
  // the client must put in its close frame. 1002 is a protocol error, 1007 is data that does not
  // fit its type, 1009 is a message too big.
  struct Case {
    std::string name;
    std::string bytes;
    std::string err;
    std::uint16_t status;
  };
  // Strings with zero bytes need their explicit length, or they would end at the first zero. 0xC1
  // is a final text frame with 0x40, a reserved bit, added. 0x03ED is status 1005, which may not
  // appear in a frame. The padded length uses the 16-bit form (0x7E) for 5, which fits the 7-bit
  // form. The fragments are each under the cap, but 1000 + 25 = 1025 passes 1024.
  const std::vector<Case> cases{
      {"reserved bit", RawWsServer::frame(0xC1, "x"), "websocket: reserved bits set in frame", 1002},
      {"reserved opcode", RawWsServer::frame(0x83, "x"), "websocket: reserved opcode", 1002},
      {"reserved control opcode", RawWsServer::frame(0x8B, ""), "websocket: reserved opcode", 1002},
      {"masked", std::string("\x81\x81\x00\x00\x00\x00x", 7), "websocket: masked frame from server", 1002},
      {"long ping", RawWsServer::frame(0x89, std::string(126, 'p')), "websocket: control frame payload over 125 bytes", 1002},
      {"fragmented ping", RawWsServer::frame(0x09, "p"), "websocket: fragmented control frame", 1002},
      {"lone continuation", RawWsServer::frame(0x80, "x"), "websocket: continuation frame without a message", 1002},
      {"message in message", RawWsServer::frame(0x01, "a") + RawWsServer::frame(0x81, "b"),
       "websocket: new message inside a fragmented one", 1002},
      {"not UTF-8", RawWsServer::text("\xC3"), "websocket: text message is not UTF-8", 1007},
      {"one-byte close", RawWsServer::frame(0x88, "x"), "websocket: close frame with a one-byte payload", 1002},
      {"reserved close status", RawWsServer::frame(0x88, std::string("\x03\xED", 2)), "websocket: close frame with an invalid status",
       1002},
      {"padded length", std::string("\x81\x7E\x00\x05hello", 9), "websocket: frame length not in its shortest form", 1002},
      // Declared far beyond the cap: refused on the header, before any payload is held.
      {"huge frame", std::string("\x81\x7F\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), "websocket: message larger than 1024 bytes",
       1009},
      {"fragments past the cap", RawWsServer::frame(0x01, std::string(1000, 'a')) + RawWsServer::frame(0x80, std::string(25, 'b')),
       "websocket: message larger than 1024 bytes", 1009},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawWsServer srv;
    // The small cap lets the size cases work with short payloads; the last two expect 1024 in
    // their message.
    auto [c, s] = dial(srv, 1024);
    ASSERT_TRUE(c && s);
    RawWsServer::send(*s, tc.bytes);
    const auto r = c->ReadMessage();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), tc.err);
    const auto f = RawWsServer::readFrame(*s);
    EXPECT_EQ(f.first, 0x88);
    ASSERT_EQ(f.payload.size(), 2u);
    // The casts matter where char is signed: 0xEA would become negative and spoil the result. With
    // them, 0x03 and 0xEA give 768 + 234 = 1002.
    EXPECT_EQ((std::uint8_t(f.payload[0]) << 8) | std::uint8_t(f.payload[1]), tc.status);
    // Then the connection is gone.
    EXPECT_EQ(RawWsServer::readFrame(*s).first, 0);
  }
}

TEST(WebSocket, BadHandshakesFail) {
  struct Case {
    std::string name;
    // A function rather than a string, because the right Sec-WebSocket-Accept depends on the key
    // the client picks for each dial.
    std::function<std::string(const std::string& key)> response;
    std::string err;
  };
  const std::vector<Case> cases{
      {"not switching", [](const std::string&) { return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"; },
       "websocket: bad handshake: 404 Not Found"},
      {"wrong accept",
       [](const std::string& key) {
         // Well formed but computed from another key, so only a client that compares the value
         // notices.
         return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                acceptKey(key + "x") + "\r\n\r\n";
       },
       "websocket: bad handshake: Sec-WebSocket-Accept does not match the key"},
      {"no upgrade",
       [](const std::string& key) { return "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: " + acceptKey(key) + "\r\n\r\n"; },
       "websocket: bad handshake: not an upgrade to websocket"},
      {"endless header", [](const std::string&) { return "HTTP/1.1 101 OK\r\nX: " + std::string(20000, 'a'); },
       "websocket: handshake response too long"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawWsServer srv;
    std::thread t([&] {
      auto s = srv.accept();
      // accept has already stored the request, from which header takes the key.
      if (s) RawWsServer::send(*s, tc.response(srv.header("Sec-WebSocket-Key")));
    });
    auto c = Dialer{}.Dial(srv.url());
    t.join();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message(), tc.err);
  }
}

TEST(WebSocket, HandshakeTimesOut) {
  RawWsServer srv;
  // Lives outside the thread so that the connection stays open after accept returns. The client
  // then sees silence, not a closed socket, and has to time out.
  net::ConnPtr held;
  std::thread t([&] { held = srv.accept(); });
  Dialer d;
  d.HandshakeTimeout = std::chrono::milliseconds(300);
  const auto c = d.Dial(srv.url());
  t.join();
  ASSERT_FALSE(c);
  // The socket's deadline or the dial's own timer, whichever notices first.
  EXPECT_TRUE(ostrim::Is(c.error(), net::ErrDeadline()) || ostrim::Is(c.error(), ostrim::ErrDeadlineExceeded()))
      << c.error().message();
}

TEST(WebSocket, SecureDialChecksTheCertificate) {
  if (!torrent::testing::NodeTracker::installed()) GTEST_SKIP() << "the npm test servers are not installed";
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("ostrim-wss-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=tracker.test -addext "
                         "subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null")
                            .c_str()),
            0);
  const std::string src = OSTRIM_SOURCE_DIR;
  {
    // The enclosing braces end the child's life before the directory holding its key and
    // certificate is removed.
    torrent::testing::ChildProcess node(
        {"node", src + "/tests/torrent/webtorrent/wss_echo.js", src + "/third_party/tracker-oracle", cert, key});
    int port = 0;
    // Waiting for this line also ensures that the server is up before the first dial.
    ASSERT_EQ(std::sscanf(node.readLine(std::chrono::seconds(30)).c_str(), "{\"port\":%d}", &port), 1);
    const std::string url = "wss://127.0.0.1:" + std::to_string(port) + "/";
    // A certificate nobody vouches for is refused by default.
    const auto refused = Dialer{}.Dial(url);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("tls: certificate of \"127.0.0.1\" not trusted"), std::string::npos)
        << refused.error().message();
    // Trusted, it carries messages both ways; a big one crosses many TLS records.
    Dialer d;
    // Being self-signed, the certificate is its own root.
    d.Tls.RootCAFile = cert;
    auto c = d.Dial(url);
    ASSERT_TRUE(c) << c.error().message();
    // A TLS record carries at most 16384 bytes of plaintext, so this takes at least 13.
    const std::string big(200000, 'z');
    ASSERT_FALSE((*c)->WriteText("over tls"));
    ASSERT_FALSE((*c)->WriteText(big));
    EXPECT_EQ(*(*c)->ReadMessage(), "over tls");
    EXPECT_EQ(*(*c)->ReadMessage(), big);
    (void)(*c)->Close();
    // The name must match too.
    Dialer wrongName;
    // Same root and same server as before, so only the name differs: localhost is not in the
    // certificate.
    wrongName.Tls.RootCAFile = cert;
    const auto misnamed = wrongName.Dial("wss://localhost:" + std::to_string(port) + "/");
    ASSERT_FALSE(misnamed);
    EXPECT_NE(misnamed.error().message().find("not trusted"), std::string::npos) << misnamed.error().message();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace torrent::webtorrent::websocket
