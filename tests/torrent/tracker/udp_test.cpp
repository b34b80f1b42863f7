#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "torrent/tracker/udp/conn_client.h"

namespace torrent::tracker::udp {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const std::uint8_t* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

TEST(UdpPackets, Layouts) {
  Bytes b;
  AppendRequestHeader(b, kProtocolId, ActionConnect, 0x01020304);
  EXPECT_EQ(b, (Bytes{0, 0, 4, 0x17, 0x27, 0x10, 0x19, 0x80, 0, 0, 0, 0, 1, 2, 3, 4}));
  b.clear();
  AnnounceRequest req;
  req.Left = -1;
  req.Event.v = AnnounceEvent::Stopped;
  req.Port = 0x1ae1;
  AppendAnnounceBody(b, req);
  ASSERT_EQ(b.size(), 82u);
  EXPECT_EQ(be32(&b[48]), 0xffffffffu);
  EXPECT_EQ(be32(&b[64]), 3u);
  EXPECT_EQ(b[80], 0x1a);
  EXPECT_EQ(b[81], 0xe1);

  struct OptCase {
    std::size_t uriLen;
    std::vector<std::size_t> pieces;
  };
  for (const OptCase& c : {OptCase{0, {}}, OptCase{1, {1}}, OptCase{19, {19}}, OptCase{300, {255, 45}}}) {
    Bytes o;
    AppendOptions(o, std::string(c.uriLen, '/'));
    std::size_t at = 0;
    for (const std::size_t n : c.pieces) {
      ASSERT_LT(at + 1, o.size());
      EXPECT_EQ(o[at], 2);
      EXPECT_EQ(o[at + 1], n);
      at += 2 + n;
    }
    EXPECT_EQ(at, o.size()) << c.uriLen;
  }
}

TEST(UdpPackets, HostileReplies) {
  EXPECT_FALSE(ReadResponseHeader(Bytes(7)));
  EXPECT_FALSE(ReadConnectionId(Bytes(7)));
  const auto shortHeader = ReadAnnounceReply(Bytes(11), false);
  ASSERT_FALSE(shortHeader);
  EXPECT_NE(shortHeader.error().message().find("reading response header"), std::string::npos);
  for (const auto& [len, v6] : {std::pair{12 + 7, false}, std::pair{12 + 12, true}, std::pair{12 + 19, true}}) {
    const auto r = ReadAnnounceReply(Bytes(static_cast<std::size_t>(len)), v6);
    ASSERT_FALSE(r) << len;
    EXPECT_NE(r.error().message().find("reading response peers"), std::string::npos);
  }
  const auto ok = ReadAnnounceReply(Bytes(12 + 36), true);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Peers.size(), 2u);
  const auto tooMany = ReadScrapeReply(Bytes(36), 2);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message(), "got 3 results but expected 2");
  EXPECT_FALSE(ReadScrapeReply(Bytes(13), 2));
  EXPECT_EQ(ErrorResponse{"bad request"}.Error(), "error response: `bad request`");
}

// A UDP socket on a loopback port.
struct Sock {
  Sock() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Sock() { ::close(fd); }
  int fd;
  int port;
};

// A scripted tracker: each request goes to `answer`, which replies through the given sockets.
class FakeTracker {
 public:
  using Answer = std::function<void(const Bytes& req, const sockaddr_in& from, FakeTracker& t)>;
  explicit FakeTracker(Answer a) : answer_(std::move(a)) {
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeTracker() {
    stop_ = true;
    thread_.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(tracker.port); }
  void reply(const Sock& from, const sockaddr_in& to, const Bytes& b) {
    ::sendto(from.fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  Sock tracker;
  Sock impostor;
  std::atomic<int> connects{0};
  std::atomic<int> requests{0};

 private:
  void loop() {
    while (!stop_) {
      pollfd p{tracker.fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      Bytes buf(2048);
      sockaddr_in from{};
      socklen_t n = sizeof from;
      const ssize_t got = ::recvfrom(tracker.fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
      if (got < 16) continue;
      buf.resize(static_cast<std::size_t>(got));
      ++requests;
      if (be32(&buf[8]) == ActionConnect) ++connects;
      answer_(buf, from, *this);
    }
  }
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Bytes replyTo(const Bytes& req, std::int32_t action, std::int32_t txId) {
  Bytes b;
  put32(b, static_cast<std::uint32_t>(action));
  put32(b, static_cast<std::uint32_t>(txId));
  (void)req;
  return b;
}

std::int32_t txOf(const Bytes& req) { return static_cast<std::int32_t>(be32(&req[12])); }

// Connects, then answers announces with the interval and one peer; forged first where asked.
FakeTracker::Answer honest(std::int32_t interval, const std::function<void(const Bytes&, const sockaddr_in&, FakeTracker&)>& forge = {}) {
  return [=](const Bytes& req, const sockaddr_in& from, FakeTracker& t) {
    const auto action = static_cast<std::int32_t>(be32(&req[8]));
    Bytes b = replyTo(req, action, txOf(req));
    if (action == ActionConnect) {
      for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
    } else {
      if (forge) forge(req, from, t);
      put32(b, static_cast<std::uint32_t>(interval));
      put32(b, 1);
      put32(b, 2);
      b.insert(b.end(), {127, 0, 0, 1, 0x1a, 0xe1});
    }
    t.reply(t.tracker, from, b);
  };
}

ostrim::Context deadline(std::chrono::milliseconds d) {
  static std::vector<std::function<void()>> cancels;  // released at exit; contexts end by themselves
  auto [ctx, cancel] = ostrim::Context::WithTimeout(ostrim::Context::Background(), d);
  cancels.push_back(cancel);
  return ctx;
}

TEST(UdpClient, AnnouncesAndReusesTheConnectionId) {
  FakeTracker t(honest(900));
  auto c = ConnClient::New({"udp4", t.host(), std::nullopt, {}});
  ASSERT_TRUE(c) << c.error().message();
  for (int i = 0; i < 2; ++i) {
    auto r = (*c)->Announce(deadline(10s), AnnounceRequest{}, "/announce");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->Header.Interval, 900);
    ASSERT_EQ(r->Peers.size(), 1u);
    EXPECT_EQ(r->Peers[0].String(), "127.0.0.1:6881");
  }
  EXPECT_EQ(t.connects, 1);
  (*c)->shouldReconnectOverride = [] { return true; };
  ASSERT_TRUE((*c)->Announce(deadline(10s), AnnounceRequest{}, "/"));
  EXPECT_EQ(t.connects, 2);
}

TEST(UdpClient, RepliesFromElsewhereOrForOtherTransactionsAreIgnored) {
  // Before every honest announce reply: one with interval 1 from another socket with the right
  // transaction id, one from the tracker's socket with a wrong id, and one too short to read.
  FakeTracker t(honest(900, [](const Bytes& req, const sockaddr_in& from, FakeTracker& t) {
    Bytes forged = replyTo(req, ActionAnnounce, txOf(req));
    for (int i = 0; i < 3; ++i) put32(forged, 1);
    t.reply(t.impostor, from, forged);
    Bytes wrongTx = replyTo(req, ActionAnnounce, txOf(req) ^ 1);
    for (int i = 0; i < 3; ++i) put32(wrongTx, 1);
    t.reply(t.tracker, from, wrongTx);
    t.reply(t.tracker, from, Bytes{1, 2, 3});
  }));
  auto c = ConnClient::New({"udp4", t.host(), std::nullopt, {}});
  ASSERT_TRUE(c);
  auto r = (*c)->Announce(deadline(10s), AnnounceRequest{}, "/");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Header.Interval, 900);
}

TEST(UdpClient, ErrorActionAndSilence) {
  FakeTracker t([](const Bytes& req, const sockaddr_in& from, FakeTracker& t) {
    const auto action = static_cast<std::int32_t>(be32(&req[8]));
    if (action == ActionConnect) {
      Bytes b = replyTo(req, ActionConnect, txOf(req));
      b.resize(16, 9);
      t.reply(t.tracker, from, b);
      return;
    }
    Bytes b = replyTo(req, ActionError, txOf(req));
    const std::string msg = "bad request";
    b.insert(b.end(), msg.begin(), msg.end());
    t.reply(t.tracker, from, b);
  });
  auto c = ConnClient::New({"udp4", t.host(), std::nullopt, {}});
  ASSERT_TRUE(c);
  auto r = (*c)->Announce(deadline(10s), AnnounceRequest{}, "/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "error response: `bad request`");

  Sock silent;
  auto quiet = ConnClient::New({"udp4", "127.0.0.1:" + std::to_string(silent.port), std::nullopt, {}});
  ASSERT_TRUE(quiet);
  r = (*quiet)->Announce(deadline(200ms), AnnounceRequest{}, "/");
  ASSERT_FALSE(r);
  EXPECT_TRUE(ostrim::Is(r.error(), ostrim::ErrDeadlineExceeded())) << r.error().message();
}

TEST(UdpClient, ClientIp4FillsOnlyAnEmptyIPAddress) {
  std::atomic<std::uint32_t> sentIp{0};
  FakeTracker t([&](const Bytes& req, const sockaddr_in& from, FakeTracker& tr) {
    if (be32(&req[8]) == ActionAnnounce) sentIp = be32(&req[16 + 68]);
    honest(60)(req, from, tr);
  });
  struct Case {
    std::uint32_t given;
    std::optional<net::IP> clientIp4;
    std::uint32_t want;
  };
  for (const Case& c : {Case{0, net::ParseIP("1.2.3.4"), 0x01020304}, Case{0, net::ParseIP("::ffff:1.2.3.5"), 0x01020305},
                        Case{0x0a000001, net::ParseIP("1.2.3.4"), 0x0a000001}, Case{0, net::ParseIP("2001:db8::1"), 0}}) {
    auto cl = NewClient("udp://" + t.host() + "/announce", {});
    ASSERT_TRUE(cl);
    AnnounceRequest req;
    req.IPAddress = c.given;
    AnnounceOpt opt;
    opt.ClientIp4 = c.clientIp4;
    const auto r = (*cl)->Announce(deadline(10s), req, opt);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(sentIp, c.want);
    EXPECT_FALSE((*cl)->Close());
  }
}

TEST(UdpDispatcher, TransactionIdsAreDistinctAndForgotten) {
  Dispatcher d;
  std::set<std::int32_t> ids;
  std::vector<std::shared_ptr<Dispatcher::Transaction>> live;
  for (int i = 0; i < 1000; ++i) {
    live.push_back(d.NewTransaction());
    ids.insert(live.back()->Id());
  }
  EXPECT_EQ(ids.size(), 1000u);
  Bytes unknown;
  put32(unknown, 0);
  put32(unknown, 0);
  if (!ids.contains(0)) {
    EXPECT_EQ(d.Dispatch(unknown).message(), "unknown transaction id 0");
  }
  for (const auto& t : live) d.End(*t);
  EXPECT_EQ(d.Live(), 0u);
}

}  // namespace
}  // namespace torrent::tracker::udp
