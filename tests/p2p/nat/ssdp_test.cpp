/*
 * Tests the SSDP answer parser on literal texts and the search against a fake responder. The
 * search sends its query to a given address, gathers answers until its window or context ends, and
 * keeps one per location. Wrong addresses must be refused.
 */
#include "p2p/nat/ssdp.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_ssdp.h"

namespace ostrim::p2p::nat {
namespace {

using namespace std::chrono_literals;
using testing::FakeSsdp;

constexpr const char* kWan1 = "urn:schemas-upnp-org:device:WANConnectionDevice:1";

// Header names match in any case and blanks around a value are dropped, so "st:  urn:x:1 " gives
// "urn:x:1".
TEST(ParseSsdpAnswer, HeadersInAnyCase) {
  const auto a = ParseSsdpAnswer(
      "HTTP/1.1 200 OK\r\nCache-Control: max-age=120\r\nst:  urn:x:1 \r\nLOCATION: "
      "http://192.168.1.1:5000/rootDesc.xml\r\nUsn: uuid:1::urn:x:1\r\nEXT:\r\n\r\n");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->st, "urn:x:1");
  EXPECT_EQ(a->location, "http://192.168.1.1:5000/rootDesc.xml");
  EXPECT_EQ(a->usn, "uuid:1::urn:x:1");

  // A NOTIFY carries a location too, but it is an announcement and not an answer to a search.
  EXPECT_FALSE(ParseSsdpAnswer("NOTIFY * HTTP/1.1\r\nLOCATION: http://x/\r\n\r\n"));
  EXPECT_FALSE(ParseSsdpAnswer("HTTP/1.1 404 Not Found\r\nLOCATION: http://x/\r\n\r\n"));
  EXPECT_FALSE(ParseSsdpAnswer("HTTP/1.1 200 OK\r\nST: urn:x:1\r\n\r\n"));  // no location
  EXPECT_FALSE(ParseSsdpAnswer("garbage"));
  EXPECT_FALSE(ParseSsdpAnswer(""));
}

TEST(SsdpSearch, CollectsMatchingAnswersOncePerLocation) {
  // The second entry has another target, so two of the three locations are expected.
  FakeSsdp responder({
      {kWan1, "http://127.0.0.1:1111/a.xml"},
      {"urn:schemas-upnp-org:device:WANConnectionDevice:2", "http://127.0.0.1:2222/b.xml"},
      {kWan1, "http://127.0.0.1:3333/c.xml"},
  });
  ASSERT_TRUE(responder.ok());
  const auto start = std::chrono::steady_clock::now();
  const auto answers = SsdpSearch(Context::Background(), kWan1, {responder.address(), 400ms, 16});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answers) << answers.error().message();
  ASSERT_EQ(answers->size(), 2u);  // the search goes out twice; each location counts once
  EXPECT_EQ((*answers)[0].location, "http://127.0.0.1:1111/a.xml");
  EXPECT_EQ((*answers)[1].location, "http://127.0.0.1:3333/c.xml");
  EXPECT_EQ((*answers)[0].from.String(), "127.0.0.1");
  // The search keeps listening for the whole window even though the answers come at once, since
  // later devices may still reply.
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 2s);
  ASSERT_FALSE(responder.searches().empty());
  EXPECT_EQ(responder.searches()[0], kWan1);
}

TEST(SsdpSearch, EndsWhenTheContextEnds) {
  FakeSsdp responder({});
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The cancel function is copied into the thread, which calls it while the main thread is blocked
  // in the search.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const auto answers = SsdpSearch(ctx, kWan1, {responder.address(), 10s, 16});
  canceller.join();
  // A cancelled search still succeeds, with whatever it has gathered; here that is an empty list.
  EXPECT_TRUE(answers);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(SsdpSearch, RejectsABadSearchAddress) {
  // In order: no port, a host name, an IPv6 address, port 0 and a port that is not a number.
  for (const char* bad : {"239.255.255.250", "host:1900", "[::1]:1900", "1.2.3.4:0", "1.2.3.4:x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(SsdpSearch(Context::Background(), kWan1, {bad, 100ms, 16}));
  }
}

}  // namespace
}  // namespace ostrim::p2p::nat
