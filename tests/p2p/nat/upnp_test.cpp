/*
 * Tests the UPnP back end and its discovery against fake devices. The back end tests bind an Upnp
 * object straight to a fake gateway and inspect the SOAP requests it records. The discovery tests
 * put an SSDP responder in front, so that a search leads to a device description, then to its
 * services, and finally to the first one that is usable. Delays and short windows show that
 * discovery stays within its limits.
 */
#include "p2p/nat/upnp.h"

#include <gtest/gtest.h>

#include "fake_igd.h"
#include "fake_ssdp.h"
#include "p2p/nat/soap.h"

namespace ostrim::p2p::nat {
namespace {

using namespace std::chrono_literals;
using testing::FakeIgd;
using testing::FakeIgdOptions;
using testing::FakeService;
using testing::FakeSsdp;

constexpr const char* kIP1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr const char* kIP2 = "urn:schemas-upnp-org:service:WANIPConnection:2";
constexpr const char* kPPP1 = "urn:schemas-upnp-org:service:WANPPPConnection:1";

// A back end bound to the fake's first service, as discovery would make it.
std::shared_ptr<Upnp> backendFor(const FakeIgd& igd, InterfaceAddrsFunc addrs = InterfaceAddrs) {
  // Discovery is left out: the base address comes from the fake's location and the control path is
  // resolved against it. A test can replace addrs to pretend the host has other interfaces.
  RootDevice dev;
  dev.base = *ParseHttpUrl(igd.location());
  auto soap = std::make_shared<SoapClient>(*ResolveUrl(dev.base, "/ctl/IPConn"), kIP1);
  return std::make_shared<Upnp>(dev, "IGDv1-IP1", std::make_shared<ConnectionClient>(soap),
                                std::move(addrs));
}

// Points the search at the fake responder and not at the multicast address. The 300ms window is
// waited out on each search, so it is kept short.
UPnPDiscoveryOptions searchAt(const FakeSsdp& ssdp) {
  UPnPDiscoveryOptions o;
  o.ssdp.address = ssdp.address();
  o.ssdp.window = 300ms;
  o.requestTimeout = 2s;
  return o;
}

TEST(Upnp, AddMappingDeletesFirstAndSpacesItsRequests) {
  FakeIgd igd;
  ASSERT_TRUE(igd.ok());
  auto u = backendFor(igd);
  EXPECT_EQ(u->String(), "UPNP IGDv1-IP1");
  EXPECT_TRUE(u->SupportsMapping());

  // The lease is sent in whole seconds, so the extra 900ms are dropped and 3600 is expected below.
  ASSERT_FALSE(u->AddMapping("tcp", 30303, 30304, "ostrim", 3600s + 900ms));
  const auto reqs = igd.soapRequests();
  // Adding takes two requests: any old mapping of the external port is deleted before the new one
  // is made.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].action, "DeletePortMapping");
  EXPECT_EQ(reqs[0].args.at("NewExternalPort"), "30303");
  EXPECT_EQ(reqs[0].args.at("NewProtocol"), "TCP");
  EXPECT_EQ(reqs[1].action, "AddPortMapping");
  EXPECT_EQ(reqs[1].args.at("NewProtocol"), "TCP");
  EXPECT_EQ(reqs[1].args.at("NewExternalPort"), "30303");
  EXPECT_EQ(reqs[1].args.at("NewInternalPort"), "30304");
  EXPECT_EQ(reqs[1].args.at("NewInternalClient"), "127.0.0.1");  // lo holds the device's address
  EXPECT_EQ(reqs[1].args.at("NewEnabled"), "1");
  EXPECT_EQ(reqs[1].args.at("NewPortMappingDescription"), "ostrim");
  EXPECT_EQ(reqs[1].args.at("NewLeaseDuration"), "3600");
  // The gap runs from the end of one request to the start of the next, so a slow answer does not
  // use it up. The bound of 190ms leaves a little room for clock inaccuracy.
  EXPECT_GE(reqs[1].start - reqs[0].end, 190ms);

  ASSERT_FALSE(u->DeleteMapping("tcp", 30303, 1));
  ASSERT_FALSE(u->AddMapping("udp", 30303, 30304, "ostrim", 0s));
  const auto more = igd.soapRequests();
  // Two requests from the first add, one from the delete and two from the second add.
  ASSERT_EQ(more.size(), 5u);
  EXPECT_EQ(more[2].action, "DeletePortMapping");
  EXPECT_EQ(more[2].args.at("NewProtocol"), "TCP");
  EXPECT_EQ(more[3].action, "DeletePortMapping");  // fails (nothing mapped): the add goes ahead
  EXPECT_EQ(more[3].args.at("NewProtocol"), "UDP");
  // The spacing holds across separate calls too, not just inside one AddMapping.
  EXPECT_GE(more[2].start - more[1].end, 190ms);
  EXPECT_EQ(more[4].args.at("NewLeaseDuration"), "0");
}

TEST(Upnp, PortsAndLifetimesAreCutToTheirFields) {
  FakeIgd igd;
  auto u = backendFor(igd);
  // Ports keep their low 16 bits: 65536 + 80 becomes 80 and 65536 + 81 becomes 81.
  ASSERT_FALSE(u->AddMapping("TCP", 65536 + 80, 65536 + 81, "", -5s));
  auto reqs = igd.soapRequests();
  EXPECT_EQ(reqs.back().args.at("NewExternalPort"), "80");
  EXPECT_EQ(reqs.back().args.at("NewInternalPort"), "81");
  EXPECT_EQ(reqs.back().args.at("NewLeaseDuration"), "0");  // never wraps to a huge lease
  // 200 years are 6,307,200,000 seconds, too many for 32 bits, so the largest value is sent
  // instead of a wrapped one.
  ASSERT_FALSE(u->AddMapping("TCP", 80, 81, "", std::chrono::hours(24 * 365 * 200)));
  EXPECT_EQ(igd.soapRequests().back().args.at("NewLeaseDuration"), "4294967295");
}

TEST(Upnp, AddMappingNeedsALocalAddressOnTheDevicesNetwork) {
  FakeIgd igd;
  auto u = backendFor(igd, [] {
    return Result<std::vector<netutil::IPNet>>(
        std::vector<netutil::IPNet>{*netutil::ParseCIDR("192.168.1.0/24"), *netutil::ParseCIDR("fe80::/64")});
  });
  const Error err = u->AddMapping("tcp", 1, 1, "", 60s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "could not find local address in same net as 127.0.0.1:" +
                               std::to_string(igd.port()));
  // The local address is looked up before the delete, so a failed lookup leaves the device's
  // mappings untouched.
  EXPECT_TRUE(igd.soapRequests().empty());

  auto failing = backendFor(igd, [] {
    return Result<std::vector<netutil::IPNet>>(std::unexpected(NewError("no interfaces")));
  });
  // An error from the lookup itself comes back as it is, without the text about the local address.
  EXPECT_EQ(failing->AddMapping("tcp", 1, 1, "", 60s).message(), "no interfaces");
  EXPECT_TRUE(igd.soapRequests().empty());
}

TEST(Upnp, ExternalIP) {
  struct Case {
    std::string text;
    std::string want;  // empty: "bad IP in response"
  };
  const Case cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"2001:db8::7", "2001:db8::7"},
      {"not-an-ip", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeIgdOptions o;
    o.externalIP = c.text;
    FakeIgd igd(o);
    auto u = backendFor(igd);
    const auto ip = u->ExternalIP();
    if (c.want.empty()) {
      ASSERT_FALSE(ip);
      EXPECT_EQ(ip.error().message(), "bad IP in response");
      continue;
    }
    ASSERT_TRUE(ip) << ip.error().message();
    // Even an IPv4 address comes back in 16-byte form here, while the NAT-PMP back end gives 4
    // bytes.
    EXPECT_EQ(ip->size(), 16u);
    EXPECT_EQ(ip->String(), c.want);
  }
}

TEST(Upnp, ActionErrorsComeBackUnchanged) {
  FakeIgdOptions o;
  // The delete sent first fails as well, because nothing is mapped yet. Getting 725 back shows
  // that the add's fault is reported and the delete's is not.
  o.addMappingFault = 725;
  FakeIgd igd(o);
  auto u = backendFor(igd);
  const Error err = u->AddMapping("tcp", 1, 1, "", 60s);
  ASSERT_NE(As<SoapFault>(err), nullptr) << err.message();
  EXPECT_EQ(As<SoapFault>(err)->code(), 725);
  // Port 2 was never mapped, and unlike in AddMapping a failed delete is reported here.
  const Error del = u->DeleteMapping("tcp", 2, 2);
  ASSERT_NE(As<SoapFault>(del), nullptr);
  EXPECT_EQ(As<SoapFault>(del)->code(), 714);
}

TEST(DiscoverUPnP, FindsTheServiceOfEachGeneration) {
  struct Case {
    int generation;
    std::vector<FakeService> services;
    std::string want;
  };
  const Case cases[] = {
      {1, {{kIP1, "/ctl/IPConn", true}}, "UPNP IGDv1-IP1"},
      {1, {{kPPP1, "/ctl/PPPConn", true}}, "UPNP IGDv1-PPP1"},
      {2, {{kIP2, "/ctl/IPConn", true}}, "UPNP IGDv2-IP2"},
      {2, {{kIP1, "/ctl/IPConn", true}}, "UPNP IGDv2-IP1"},
      {2, {{kPPP1, "/ctl/PPPConn", true}}, "UPNP IGDv2-PPP1"},
      // NAT off on the first matching service: the next one is tried.
      {1, {{kIP1, "/ctl/IPConn", false}, {kPPP1, "/ctl/PPPConn", true}}, "UPNP IGDv1-PPP1"},
      // Not a service of its generation.
      {1, {{kIP2, "/ctl/IPConn", true}}, ""},
      {1, {{kIP1, "/ctl/IPConn", false}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want + " generation " + std::to_string(c.generation));
    FakeIgdOptions o;
    o.generation = c.generation;
    o.services = c.services;
    FakeIgd igd(o);
    // The responder advertises the device type that fits the generation, so discovery has to
    // search for the right type to find the fake at all.
    FakeSsdp ssdp({{igd.deviceType(), igd.location()}});
    const InterfacePtr found = discoverUPnP(Context::Background(), searchAt(ssdp));
    if (c.want.empty()) {
      EXPECT_EQ(found, nullptr);
      // Stops here because there is no back end to query.
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->String(), c.want);
    // The back end keeps working after discovery has ended.
    const auto ip = found->ExternalIP();
    ASSERT_TRUE(ip) << ip.error().message();
    EXPECT_EQ(ip->String(), "203.0.113.7");
  }
}

TEST(DiscoverUPnP, ALaterDeviceIsTriedWhenTheFirstHasNATOff) {
  FakeIgdOptions off;
  off.services = {{kIP1, "/ctl/IPConn", false}};
  FakeIgd first(off);
  FakeIgd second;
  const std::string type = "urn:schemas-upnp-org:device:WANConnectionDevice:1";
  // The responder answers in the order of its entries, so the device with NAT off is heard first.
  FakeSsdp ssdp({{type, first.location()}, {type, second.location()}});
  const InterfacePtr found = discoverUPnP(Context::Background(), searchAt(ssdp));
  ASSERT_NE(found, nullptr);
  const auto* u = dynamic_cast<const Upnp*>(found.get());
  ASSERT_NE(u, nullptr);
  // Both fakes run on the same host, so only the port tells which device was chosen.
  EXPECT_EQ(u->dev().base.port, second.port());
  // The first device was asked for its status and nothing more.
  EXPECT_EQ(first.actions(), std::vector<std::string>{"GetNATRSIPStatus"});
}

TEST(DiscoverUPnP, ControlAddressesOnOtherHostsAreSkipped) {
  FakeIgdOptions o;
  o.services = {{kIP1, "http://127.0.0.2:9/ctl/IPConn", true}, {kPPP1, "/ctl/PPPConn", true}};
  FakeIgd igd(o);
  FakeSsdp ssdp({{igd.deviceType(), igd.location()}});
  const InterfacePtr found = discoverUPnP(Context::Background(), searchAt(ssdp));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->String(), "UPNP IGDv1-PPP1");
}

TEST(DiscoverUPnP, NothingAnsweringIsNoneAfterTheWindow) {
  // With no entries the responder receives the searches but sends nothing back.
  FakeSsdp silent({});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(discoverUPnP(Context::Background(), searchAt(silent)), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(DiscoverUPnP, AHangingDeviceCannotHoldDiscoveryPastItsContext) {
  FakeIgdOptions o;
  o.soapDelay = 30s;
  FakeIgd igd(o);
  FakeSsdp ssdp({{igd.deviceType(), igd.location()}});
  UPnPDiscoveryOptions opts = searchAt(ssdp);
  // Both the device's 30s delay and this timeout are far beyond the 3s bound, so only the context
  // can end the call in time. Its 800ms leave about 500ms after the 300ms search window, enough to
  // reach the hanging request.
  opts.requestTimeout = 20s;
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 800ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(discoverUPnP(ctx, opts), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  cancel();
}

}  // namespace
}  // namespace ostrim::p2p::nat
