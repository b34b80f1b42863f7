/*
 * These tests cover the address types from text to bytes and back: parsing, canonical printing,
 * the 4-byte and 16-byte forms of an IPv4 address, prefix masks and membership, and
 * address-with-port text. Later tests build on earlier ones, since networks and socket addresses
 * are made from parsed or constructed addresses and mostly judged by their printed form.
 */
#include "p2p/netutil/ip.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace ostrim::p2p::netutil {
namespace {

TEST(ParseIP, FormsAndText) {
  struct Case {
    const char* in;
    std::size_t size;  // 0: rejected
    const char* text;
  };
  const Case cases[] = {
      {"192.168.1.23", 4, "192.168.1.23"},
      {"0.0.0.0", 4, "0.0.0.0"},
      {"255.255.255.255", 4, "255.255.255.255"},
      {"::1", 16, "::1"},
      {"fe80::1:2", 16, "fe80::1:2"},
      {"2001:db8:0:0:1:0:0:1", 16, "2001:db8::1:0:0:1"},
      {"2001:0:0:1:0:0:0:1", 16, "2001:0:0:1::1"},
      {"2001:db8:1:1:1:1:0:1", 16, "2001:db8:1:1:1:1:0:1"},  // a lone zero word stays
      {"::ffff:10.1.2.3", 16, "10.1.2.3"},
      {"::", 16, "::"},
      {"1.2.3", 0, ""},
      {"1.2.3.4.5", 0, ""},
      {"256.1.1.1", 0, ""},
      {"01.2.3.4", 0, ""},  // leading zeros read as octal elsewhere
      {"1.2.3.4 ", 0, ""},
      {"", 0, ""},
      {"fe80::1%eth0", 0, ""},
      {"1:2:3:4:5:6:7:8:9", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto ip = ParseIP(c.in);
    if (c.size == 0) {
      EXPECT_FALSE(ip);
      continue;
    }
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->size(), c.size);
    // Printing is canonical, so text may differ from input: the longest run of zero words becomes
    // "::", and on a tie the first run wins, as 2001:db8:0:0:1:0:0:1 prints 2001:db8::1:0:0:1.
    EXPECT_EQ(ip->String(), c.text);
    EXPECT_EQ(Sprintf("%v", *ip), c.text);
  }
  // A default-constructed address holds no bytes to print and has its own marker text.
  EXPECT_EQ(IP().String(), "<nil>");
}

TEST(IP, FourAndSixteenByteFormsAreTheSameAddress) {
  const IP v4 = IP::V4(10, 0, 0, 1);
  const IP v16 = *v4.To16();
  EXPECT_EQ(v16.size(), 16u);
  EXPECT_TRUE(v4.Equal(v16));
  EXPECT_TRUE(v16.Equal(v4));
  // Equal() compares addresses across both forms, while == also sees the length. Code that needs
  // one key per address has to settle on one form first.
  EXPECT_NE(v4, v16);  // byte-wise they differ
  EXPECT_EQ(*v16.To4(), v4);
  // ::1 is a genuine IPv6 address without the IPv4-mapped prefix, so there is no 4-byte form to
  // return.
  EXPECT_FALSE(ParseIP("::1")->To4());
  EXPECT_FALSE(v4.Equal(IP::V4(10, 0, 0, 2)));
}

TEST(ParseCIDR, MasksTheAddress) {
  const auto net = ParseCIDR("192.168.1.23/24");
  ASSERT_TRUE(net);
  EXPECT_EQ(net->String(), "192.168.1.0/24");
  EXPECT_TRUE(net->Contains(IP::V4(192, 168, 1, 200)));
  EXPECT_TRUE(net->Contains(*IP::V4(192, 168, 1, 200).To16()));
  EXPECT_FALSE(net->Contains(IP::V4(192, 168, 2, 1)));
  EXPECT_FALSE(net->Contains(*ParseIP("fe80::1")));

  const auto v6 = ParseCIDR("fe80::/10");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->String(), "fe80::/10");
  // Ten prefix bits cover the first byte and the top two bits of the second, so the range runs
  // from fe80 to febf and fec0 is the first value outside.
  EXPECT_TRUE(v6->Contains(*ParseIP("febf::1")));
  EXPECT_FALSE(v6->Contains(*ParseIP("fec0::1")));
  EXPECT_FALSE(v6->Contains(IP::V4(10, 0, 0, 1)));

  EXPECT_EQ(ParseCIDR("0.0.0.0/0")->String(), "0.0.0.0/0");
  EXPECT_TRUE(ParseCIDR("0.0.0.0/0")->Contains(IP::V4(8, 8, 8, 8)));
  EXPECT_EQ(ParseCIDR("2001:1::1/128")->String(), "2001:1::1/128");
}

TEST(ParseCIDR, RejectsMalformedTexts) {
  for (const char* bad : {"10.0.0.0", "10.0.0.0/33", "10.0.0.0/-1", "10.0.0.0/", "/8", "10.0.0/8",
                          "::/129", "10.0.0.0/08", "10.0.0.0/8x", "fe80::1%lo/64"}) {
    SCOPED_TRACE(bad);
    const auto net = ParseCIDR(bad);
    ASSERT_FALSE(net);
    // The message quotes the whole input, even when just the prefix length is at fault.
    EXPECT_EQ(net.error().message(), std::string("invalid CIDR address: ") + bad);
  }
}

TEST(IPNet, InterfaceNetworkKeepsItsOwnAddress) {
  // An interface address: its own address with the network's mask.
  const IPNet iface{IP::V4(172, 16, 5, 4), CIDRMask(12, 32)};
  EXPECT_TRUE(iface.Contains(IP::V4(172, 31, 255, 255)));
  EXPECT_FALSE(iface.Contains(IP::V4(172, 32, 0, 0)));
  EXPECT_EQ(*Mask(iface.ip, iface.mask), IP::V4(172, 16, 0, 0));
  EXPECT_EQ(iface.PrefixLength(), 12);
}

TEST(UDPAddr, Text) {
  EXPECT_EQ((UDPAddr{IP::V4(192, 168, 1, 1), 80}).String(), "192.168.1.1:80");
  EXPECT_EQ((UDPAddr{*ParseIP("fe80::1"), 1900}).String(), "[fe80::1]:1900");
  EXPECT_EQ(Sprintf("%v", UDPAddr{IP::V4(10, 0, 0, 1), 5351}), "10.0.0.1:5351");
}

}  // namespace
}  // namespace ostrim::p2p::netutil
