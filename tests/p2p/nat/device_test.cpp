/*
 * Tests the two stages of finding a UPnP device: reading a root description and searching the
 * network for devices that serve one. The parser tests use literal documents, while the search
 * tests pair a FakeSsdp answer with the HTTP address of a FakeIgd. A device whose description is
 * refused or unreadable still appears in the search result, with an empty root and the reason in
 * error.
 */
#include "p2p/nat/device.h"

#include <gtest/gtest.h>

#include "fake_igd.h"
#include "fake_ssdp.h"
#include "p2p/nat/http.h"

namespace ostrim::p2p::nat {
namespace {

using namespace std::chrono_literals;
using testing::FakeIgd;
using testing::FakeIgdOptions;
using testing::FakeSsdp;

constexpr const char* kWan1 = "urn:schemas-upnp-org:device:WANConnectionDevice:1";

// Points the search at the fake responder and keeps it short, with 300 ms for answers and 2 s for
// a description fetch.
DeviceSearchOptions searchAt(const FakeSsdp& ssdp) {
  DeviceSearchOptions o;
  o.ssdp.address = ssdp.address();
  o.ssdp.window = 300ms;
  o.fetchTimeout = 2s;
  return o;
}

TEST(RootDescription, ServicesInWalkOrder) {
  const HttpUrl location = *ParseHttpUrl("http://192.168.1.1:5000/rootDesc.xml");
  // The services sit at three depths. A device's own services come before those of its nested
  // devices, and a nested device is finished before its next sibling starts, so leaf:s4 precedes
  // second:s5.
  const auto root = ParseRootDescription(
      "<root><device><deviceType>top</deviceType>"
      "<serviceList><service><serviceType>s1</serviceType><controlURL>/c1</controlURL></service>"
      "<service><serviceType>s2</serviceType></service></serviceList>"
      "<deviceList><device><deviceType>mid</deviceType>"
      "<serviceList><service><serviceType>s3</serviceType></service></serviceList>"
      "<deviceList><device><deviceType>leaf</deviceType>"
      "<serviceList><service><serviceType>s4</serviceType></service></serviceList>"
      "</device></deviceList></device>"
      "<device><deviceType>second</deviceType>"
      "<serviceList><service><serviceType>s5</serviceType></service></serviceList></device>"
      "</deviceList></device></root>",
      location);
  ASSERT_TRUE(root) << root.error().message();
  // Without a URLBase element the base is the address the description came from.
  EXPECT_EQ(root->base.String(), location.String());
  std::string walk;
  VisitServices(root->device, [&](const Device& d, const Service& s) {
    walk += d.deviceType + ":" + s.serviceType + " ";
  });
  EXPECT_EQ(walk, "top:s1 top:s2 mid:s3 leaf:s4 second:s5 ");
  EXPECT_EQ(root->device.services[0].controlURL, "/c1");
}

TEST(RootDescription, URLBaseAndMalformedDocuments) {
  const HttpUrl location = *ParseHttpUrl("http://192.168.1.1:5000/rootDesc.xml");
  const auto based = ParseRootDescription(
      "<root><URLBase>http://192.168.1.1:6000/</URLBase><device/></root>", location);
  ASSERT_TRUE(based);
  EXPECT_EQ(based->base.String(), "http://192.168.1.1:6000/");
  // Four documents that must be refused: an https base, a root without a device, a root element of
  // another name, and elements left unclosed.
  EXPECT_FALSE(ParseRootDescription("<root><URLBase>https://x/</URLBase><device/></root>", location));
  EXPECT_FALSE(ParseRootDescription("<root></root>", location));
  EXPECT_FALSE(ParseRootDescription("<other><device/></other>", location));
  EXPECT_FALSE(ParseRootDescription("<root><device>", location));
}

TEST(SearchDevices, FetchesEachAnsweringDevicesDescription) {
  FakeIgd igd;
  ASSERT_TRUE(igd.ok());
  FakeSsdp ssdp({{kWan1, igd.location()}});
  const auto found = SearchDevices(Context::Background(), kWan1, searchAt(ssdp));
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->size(), 1u);
  ASSERT_TRUE((*found)[0].root) << (*found)[0].error;
  EXPECT_EQ((*found)[0].location, igd.location());
  EXPECT_EQ((*found)[0].root->device.deviceType,
            "urn:schemas-upnp-org:device:InternetGatewayDevice:1");
  EXPECT_EQ(igd.descriptionFetches(), 1);
}

// The answer of a multicast search names a description address; one on another host than the
// answer's own would make every node on the LAN fetch from wherever a stray answer points.
TEST(SearchDevices, NeverFetchesFromAnotherHostThanTheAnswerer) {
  FakeIgdOptions elsewhere;
  elsewhere.host = "127.0.0.2";
  FakeIgd other(elsewhere);
  if (!other.ok()) GTEST_SKIP() << "cannot bind 127.0.0.2";
  FakeSsdp ssdp({{kWan1, other.location()}});  // answers from 127.0.0.1
  const auto found = SearchDevices(Context::Background(), kWan1, searchAt(ssdp));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_FALSE((*found)[0].root);
  EXPECT_NE((*found)[0].error.find("is not on the answering host 127.0.0.1"), std::string::npos);
  // The count shows that the address is refused before any request is made, not after the
  // description has been read.
  EXPECT_EQ(other.descriptionFetches(), 0);
}

TEST(SearchDevices, BaseAddressMustStayOnTheDevice) {
  FakeIgdOptions o;
  // The description itself comes from the answering host and is well formed. Only the base inside
  // it points to another host, and that alone must cost the device its root.
  o.rootExtra = "<URLBase>http://127.0.0.2:80/</URLBase>";
  FakeIgd igd(o);
  FakeSsdp ssdp({{kWan1, igd.location()}});
  const auto found = SearchDevices(Context::Background(), kWan1, searchAt(ssdp));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_FALSE((*found)[0].root);
  EXPECT_NE((*found)[0].error.find("base address"), std::string::npos) << (*found)[0].error;
}

TEST(SearchDevices, DescriptionsThatCannotBeReadAreNone) {
  // Complete and well-formed XML of at least 300 KiB, so that size is the only ground for refusing
  // it.
  std::string huge = "<root><device>";
  while (huge.size() < 300 * 1024) huge += "<deviceType>x</deviceType>";
  huge += "</device></root>";
  // Nested entities: b stands for three times a, so a parser that expanded them would turn four
  // characters into 30. The expected error names the declaration itself, so the document is
  // refused whatever it would expand to.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
      "<root><device><deviceType>&b;</deviceType></device></root>";
  struct Case {
    std::string description;
    std::string error;
  };
  const Case cases[] = {
      {huge, "response body larger than"},
      {bomb, "document type declarations are not accepted"},
      {"not xml", "xml: no root element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    FakeIgdOptions o;
    o.description = c.description;
    FakeIgd igd(o);
    FakeSsdp ssdp({{kWan1, igd.location()}});
    const auto found = SearchDevices(Context::Background(), kWan1, searchAt(ssdp));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_FALSE((*found)[0].root);
    // Matches only part of the message, and prints the whole of it on failure.
    EXPECT_NE((*found)[0].error.find(c.error), std::string::npos) << (*found)[0].error;
  }
}

TEST(SearchDevices, MissingDescriptionIsNone) {
  FakeIgd igd;
  // Uses the fake's own host and port, so the address passes the host check and the fetch goes
  // out. The server has no route for this path and answers 404.
  FakeSsdp ssdp({{kWan1, "http://127.0.0.1:" + std::to_string(igd.port()) + "/missing.xml"}});
  const auto found = SearchDevices(Context::Background(), kWan1, searchAt(ssdp));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_FALSE((*found)[0].root);
  EXPECT_NE((*found)[0].error.find("HTTP status 404"), std::string::npos) << (*found)[0].error;
}

}  // namespace
}  // namespace ostrim::p2p::nat
