/*
 * Exercises the gateway guess, the Pmp back end and discoverPMP. The back end tests send real
 * datagrams to a fake gateway and compare what it recorded with what was asked for. The discovery
 * tests inject gateway or interface addresses and measure how long the search takes: a closed port
 * plays a gateway that fails at once, a delayed fake one that answers too late.
 */
#include "p2p/nat/pmp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_natpmp.h"

namespace ostrim::p2p::nat {
namespace {

using namespace std::chrono_literals;
using testing::FakeNatPmp;
using testing::FakeNatPmpOptions;

netutil::UDPAddr loopback(int port) { return {netutil::IP::V4(127, 0, 0, 1), port}; }

// A loopback UDP port nobody listens on: requests to it fail at once.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  // sa still holds the number the kernel assigned, although the socket is closed by now.
  return ntohs(sa.sin_port);
}

TEST(PotentialGateways, TheDotOneOfEachPrivateNetwork) {
  struct Case {
    const char* ip;
    int prefix;
    const char* want;  // nullptr: no candidate
  };
  const Case cases[] = {
      {"192.168.1.23", 24, "192.168.1.1"},
      {"10.1.2.3", 8, "10.0.0.1"},
      {"172.16.5.4", 12, "172.16.0.1"},
      {"192.168.7.200", 30, "192.168.7.201"},
      {"8.8.4.4", 24, nullptr},
      {"172.32.0.5", 16, nullptr},
      {"fd00::5", 64, nullptr},
      {"127.0.0.1", 8, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    const netutil::IP ip = *netutil::ParseIP(c.ip);
    // The mask has to be as wide as the address: 32 bits for a 4-byte IP, 128 for IPv6.
    const netutil::IPNet iface{ip, netutil::CIDRMask(c.prefix, ip.size() == 4 ? 32 : 128)};
    const auto got = potentialGatewaysFrom({iface});
    if (!c.want) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].String(), c.want);
    EXPECT_EQ(got[0].size(), 4u);
  }
  // Two interfaces on one network give the candidate twice.
  const netutil::IPNet a{*netutil::ParseIP("192.168.1.23"), netutil::CIDRMask(24, 32)};
  const netutil::IPNet b{*netutil::ParseIP("192.168.1.24"), netutil::CIDRMask(24, 32)};
  EXPECT_EQ(potentialGatewaysFrom({a, b}).size(), 2u);
  // A failing interface lookup counts as having no candidates; the error is not passed on.
  EXPECT_TRUE(potentialGateways([] {
                return Result<std::vector<netutil::IPNet>>(std::unexpected(NewError("down")));
              }).empty());
}

TEST(Pmp, TalksToTheGateway) {
  FakeNatPmp gw;
  ASSERT_TRUE(gw.ok());
  Pmp p(netutil::IP::V4(127, 0, 0, 1), NatPmpClient(loopback(gw.port())));
  EXPECT_EQ(p.String(), "NAT-PMP(127.0.0.1)");
  EXPECT_TRUE(p.SupportsMapping());

  const auto ip = p.ExternalIP();
  ASSERT_TRUE(ip) << ip.error().message();
  EXPECT_EQ(ip->size(), 4u);
  EXPECT_EQ(ip->String(), "198.51.100.23");

  // Lifetimes go out as whole seconds in 32 bits. 1500ms is cut to 1, but 500ms is raised to 1,
  // since 0 would ask for deletion. 200 years are 6,307,200,000 seconds, more than 4,294,967,295,
  // so the maximum is sent.
  struct Case {
    std::chrono::nanoseconds lifetime;
    std::uint32_t sent;
  };
  for (const Case& c : {Case{90s, 90}, Case{1500ms, 1}, Case{500ms, 1}, Case{std::chrono::hours(24 * 365 * 200), 0xFFFFFFFFu}}) {
    SCOPED_TRACE(c.sent);
    // An Error converts to true when something failed, so ASSERT_FALSE means success here.
    ASSERT_FALSE(p.AddMapping("TCP", 30303, 30304, "ignored", c.lifetime));
    const auto r = gw.requests().back();
    EXPECT_EQ(r.opcode, 2);  // TCP, whatever the case of the text
    EXPECT_EQ(r.externalPort, 30303);
    EXPECT_EQ(r.internalPort, 30304);
    EXPECT_EQ(r.lifetime, c.sent);
  }

  // In NAT-PMP a deletion is a mapping request with lifetime 0 and external port 0, so the
  // external port passed here does not reach the wire.
  ASSERT_FALSE(p.DeleteMapping("udp", 30303, 30304));
  const auto del = gw.requests().back();
  EXPECT_EQ(del.opcode, 1);
  EXPECT_EQ(del.internalPort, 30304);
  EXPECT_EQ(del.externalPort, 0);
  EXPECT_EQ(del.lifetime, 0u);
}

TEST(Pmp, LifetimeMustBePositive) {
  FakeNatPmp gw;
  Pmp p(netutil::IP::V4(127, 0, 0, 1), NatPmpClient(loopback(gw.port())));
  for (const auto lifetime : {0s, -1s}) {
    EXPECT_EQ(p.AddMapping("tcp", 1, 1, "", lifetime).message(), "lifetime must not be <= 0");
  }
  // The lifetime is checked before anything is sent, so the fake has seen no request.
  EXPECT_TRUE(gw.requests().empty());
  EXPECT_TRUE(p.AddMapping("sctp", 1, 1, "", 1s));
}

TEST(Pmp, GatewayRefusalIsAnError) {
  FakeNatPmpOptions o;
  o.resultCode = 2;  // not authorized
  FakeNatPmp gw(o);
  Pmp p(netutil::IP::V4(127, 0, 0, 1), NatPmpClient(loopback(gw.port())));
  // The fake sends a full-length answer even with a nonzero result code, so the client has to look
  // at the code to notice the refusal.
  EXPECT_TRUE(p.AddMapping("udp", 1, 1, "", 60s));
  EXPECT_FALSE(p.ExternalIP());
}

TEST(DiscoverPMP, FirstAnsweringGatewayWins) {
  FakeNatPmp gw;
  PMPDiscoveryOptions o;
  // The failing gateway is listed first, so its failure must not end the search.
  o.gateways = std::vector<netutil::UDPAddr>{loopback(closedPort()), loopback(gw.port())};
  const InterfacePtr found = discoverPMP(Context::Background(), o);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->String(), "NAT-PMP(127.0.0.1)");
  EXPECT_EQ(found->ExternalIP()->String(), "198.51.100.23");
}

TEST(DiscoverPMP, NoCandidatesIsNoneAtOnce) {
  PMPDiscoveryOptions o;
  // Neither a public nor a loopback network yields a candidate, so there is nothing to wait for
  // and the search must not sit out its timer.
  o.interfaceAddrs = [] {
    return Result<std::vector<netutil::IPNet>>(std::vector<netutil::IPNet>{
        netutil::IPNet{netutil::IP::V4(8, 8, 4, 4), netutil::CIDRMask(24, 32)},
        netutil::IPNet{netutil::IP::V4(127, 0, 0, 1), netutil::CIDRMask(8, 32)}});
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(discoverPMP(Context::Background(), o), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(DiscoverPMP, TheTimerBeatsASlowGateway) {
  FakeNatPmpOptions slow;
  // Longer than the upper bound checked below, so returning in time proves that the search did not
  // wait for this answer.
  slow.delay = 2s;
  FakeNatPmp gw(slow);
  PMPDiscoveryOptions o;
  o.gateways = std::vector<netutil::UDPAddr>{loopback(closedPort()), loopback(gw.port())};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(discoverPMP(Context::Background(), o), nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 1900ms);  // returned without waiting for the late answer
}

TEST(DiscoverPMP, AllCandidatesFailingIsNoneBeforeTheTimer) {
  PMPDiscoveryOptions o;
  o.gateways = std::vector<netutil::UDPAddr>{loopback(closedPort()), loopback(closedPort())};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(discoverPMP(Context::Background(), o), nullptr);
  // Below the 900ms the timer takes at least, so the end must come from both candidates having
  // failed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

}  // namespace
}  // namespace ostrim::p2p::nat
