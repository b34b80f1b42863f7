/*
 * Runs Any against loopback fakes of SSDP, a UPnP gateway and a NAT-PMP gateway. The tests build
 * their options with towards, make the interface and then look at both its answers and the
 * requests the fakes received. Together they show that discovery starts with the first real call,
 * that its outcome is kept, and that String changes once a gateway is found.
 */
#include "p2p/nat/nat.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_igd.h"
#include "fake_natpmp.h"
#include "fake_ssdp.h"

namespace ostrim::p2p::nat {
namespace {

using namespace std::chrono_literals;
using testing::FakeIgd;
using testing::FakeNatPmp;
using testing::FakeSsdp;

// Discovery confined to the fakes (and to nothing else when a fake is absent).
DiscoveryOptions towards(const FakeSsdp& ssdp, std::vector<netutil::UDPAddr> gateways) {
  DiscoveryOptions o;
  o.upnp.ssdp.address = ssdp.address();
  o.upnp.ssdp.window = 300ms;
  o.upnp.requestTimeout = 2s;
  o.pmp.gateways = std::move(gateways);
  o.deadline = 10s;
  return o;
}

netutil::UDPAddr loopback(int port) { return {netutil::IP::V4(127, 0, 0, 1), port}; }

TEST(Any, MakingItTouchesNoNetwork) {
  FakeIgd igd;
  FakeSsdp ssdp({{igd.deviceType(), igd.location()}});
  FakeNatPmp gw;
  {
    const InterfacePtr any = Any(towards(ssdp, {loopback(gw.port())}));
    EXPECT_EQ(any->String(), "UPnP or NAT-PMP");
    EXPECT_TRUE(any->SupportsMapping());
    // Gives a search wrongly started in the background time to reach the fakes. Without the pause
    // the zero counts below could be read too early and prove nothing.
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(ssdp.searches().empty());
  EXPECT_TRUE(gw.requests().empty());
  EXPECT_EQ(igd.descriptionFetches(), 0);

  // The default one, as the node's configuration holds it, likewise.
  const InterfacePtr byDefault = Any();
  EXPECT_EQ(byDefault->String(), "UPnP or NAT-PMP");
}

TEST(Any, FindsANatPmpGateway) {
  FakeSsdp silent({});
  FakeNatPmp gw;
  const InterfacePtr any = Any(towards(silent, {loopback(gw.port())}));
  const auto ip = any->ExternalIP();
  ASSERT_TRUE(ip) << ip.error().message();
  EXPECT_EQ(ip->String(), "198.51.100.23");
  EXPECT_EQ(any->String(), "NAT-PMP(127.0.0.1)");
  // An Error converts to true on failure, so ASSERT_FALSE demands success.
  ASSERT_FALSE(any->AddMapping("udp", 30303, 30303, "node", 90s));
  EXPECT_EQ(gw.requests().back().lifetime, 90u);
}

TEST(Any, FindsAUPnPGateway) {
  FakeIgd igd;
  FakeSsdp ssdp({{igd.deviceType(), igd.location()}});
  const InterfacePtr any = Any(towards(ssdp, {}));
  ASSERT_FALSE(any->AddMapping("tcp", 30303, 30303, "node", 3600s));
  EXPECT_EQ(any->String(), "UPNP IGDv1-IP1");
  EXPECT_EQ(igd.actions().back(), "AddPortMapping");
}

TEST(Any, NothingFoundStaysNotFound) {
  FakeSsdp silent({});
  const InterfacePtr any = Any(towards(silent, {}));
  const std::string want = "no UPnP or NAT-PMP router discovered";
  EXPECT_EQ(any->AddMapping("tcp", 1, 1, "", 60s).message(), want);
  // The number of searches one discovery sends is left open. It is noted after the first failed
  // call, and the later calls must not raise it.
  const std::size_t searches = silent.searches().size();
  EXPECT_GT(searches, 0u);
  EXPECT_EQ(any->DeleteMapping("tcp", 1, 1).message(), want);
  EXPECT_EQ(any->ExternalIP().error().message(), want);
  EXPECT_EQ(silent.searches().size(), searches);  // not searched again
  EXPECT_EQ(any->String(), "UPnP or NAT-PMP");
  EXPECT_TRUE(any->SupportsMapping());
}

TEST(Any, TheRaceHasADeadline) {
  testing::FakeIgdOptions hanging;
  // The SOAP answer is held for 30 s and a request may take 20 s, so only the 1 s deadline can end
  // the call within the 4 s bound. The fake's destructor wakes the held answer, so the test does
  // not sit out the 30 s either.
  hanging.soapDelay = 30s;
  FakeIgd igd(hanging);
  FakeSsdp ssdp({{igd.deviceType(), igd.location()}});
  DiscoveryOptions o = towards(ssdp, {});
  o.upnp.requestTimeout = 20s;
  o.deadline = 1s;
  const InterfacePtr any = Any(o);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(any->ExternalIP());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

}  // namespace
}  // namespace ostrim::p2p::nat
