/*
 * Checks how peer addresses are parsed, printed and converted, and how two endpoints yield a
 * connection priority. The priority cases compare the bytes fed to the checksum as well as its
 * result, and swap the endpoints, since both sides of a connection must reach the same number. The
 * rest covers addresses known only as text, IPv4 in its IPv6-mapped form, and ports that do not
 * fit 16 bits.
 */
#include <gtest/gtest.h>

#include "base/format.h"
#include "torrent/peer_addr.h"

namespace torrent {
namespace {

IP ip(const char* s) { return *net::ParseIP(s); }

struct Text final : PeerRemoteAddr {
  explicit Text(std::string s) : s(std::move(s)) {}
  std::string s;
  std::string String() const override { return s; }
};

TEST(Bep40, MatchesThePublishedIPv4Examples) {
  struct Case {
    const char* a;
    const char* b;
    const char* bytes;
    peerPriority want;
  };
  // The first pair differs within its first two bytes, so the last two are masked with 0x55: 54
  // (0x36) becomes 0x14 and 32 (0x20) becomes 0. The second pair shares three bytes and is kept
  // whole.
  const Case cases[] = {
      {"123.213.32.10", "98.76.54.32", "624c14007bd50000", 0xec2d7224},
      {"123.213.32.10", "123.213.32.234", "7bd5200a7bd520ea", 0x99568189},
  };
  for (const auto& c : cases) {
    for (bool swap : {false, true}) {
      // With different IPs the ports stay out of the bytes: the expected eight hold just the two
      // masked addresses, smaller first.
      IpPort a{ip(c.a), 6881}, b{ip(c.b), 51413};
      if (swap) std::swap(a, b);
      const auto bytes = bep40PriorityBytes(a, b);
      ASSERT_TRUE(bytes);
      std::string hex;
      for (auto x : *bytes) hex += ostrim::Sprintf("%02x", x);
      EXPECT_EQ(hex, c.bytes) << c.a << " " << c.b;
      EXPECT_EQ(*bep40Priority(a, b), c.want) << c.a << " " << c.b;
    }
  }
}

TEST(Bep40, IPv6FollowsTheMaskLadder) {
  // Expected values from an independent bitwise CRC-32C over the BEP's masking rules.
  struct Case {
    const char* a;
    const char* b;
    peerPriority want;
  };
  const Case cases[] = {
      {"2001:db8:1::1", "2001:db8:2::ffff", 0x368b63ea},    // different /48: 6 bytes kept
      {"2001:db8:0:1::1", "2001:db8:0:2::ffff", 0x801f79c5},  // same /56: 8 bytes kept
      {"2001:db8::1", "2001:db8::2", 0x5baf182f},            // same /120: 16 bytes kept
      {"123.213.32.10", "2001:db8::1", 0x9e5af6ed},          // IPv4 meets IPv6 in mapped form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*bep40Priority({ip(c.a), 1}, {ip(c.b), 2}), c.want) << c.a << " " << c.b;
    EXPECT_EQ(*bep40Priority({ip(c.b), 2}, {ip(c.a), 1}), c.want) << c.a << " " << c.b;
  }
}

TEST(Bep40, SameIpUsesThePortsAndMappedFormCountsAsTheSame) {
  const auto bytes = bep40PriorityBytes({ip("10.0.0.1"), 0x1234}, {ip("::ffff:10.0.0.1"), 0x0102});
  ASSERT_TRUE(bytes);
  // Equal IPs would give no distinction, so the ports are used, smaller first and high byte first:
  // 0x0102, then 0x1234.
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0x01, 0x02, 0x12, 0x34}));
  EXPECT_EQ(crc32c(std::vector<std::uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xe3069283u);
}

TEST(PeerAddr, Texts) {
  EXPECT_EQ(ipPortAddr(ip("::1"), 80).String(), "[::1]:80");
  EXPECT_EQ(ipPortAddr(ip("192.0.2.1"), 80).String(), "192.0.2.1:80");
  EXPECT_EQ(ipPortAddr(ip("::ffff:192.0.2.1"), 80).String(), "192.0.2.1:80");
}

TEST(PeerAddr, TryIpPortFromNetAddr) {
  const auto host = tryIpPortFromNetAddr(Text("example.org:6881"));
  ASSERT_TRUE(host);
  // A host name gives no IP, but its port is still returned.
  EXPECT_FALSE(host->ip);
  EXPECT_EQ(host->port, 6881);
  const auto cut = tryIpPortFromNetAddr(Text("[::1]:65537"));
  ASSERT_TRUE(cut);
  // The port is cut to 16 bits rather than refused: 65537 - 65536 = 1.
  EXPECT_EQ(cut->port, 1);
  EXPECT_FALSE(tryIpPortFromNetAddr(Text("no-port")));
  EXPECT_FALSE(tryIpPortFromNetAddr(Text("1.2.3.4:x")));
}

TEST(PeerAddr, AddrPortOrZeroAndAddrIpOrNil) {
  const net::IPAddr tcp("tcp", ip("192.0.2.1"), 6881);
  EXPECT_EQ(addrPortOrZero(tcp), 6881);
  EXPECT_EQ(*addrIpOrNil(&tcp), ip("192.0.2.1"));
  const ipPortAddr text(ip("192.0.2.1"), 0x1a);
  EXPECT_EQ(addrPortOrZero(text), 0x1a);
  EXPECT_EQ(addrIpOrNil(&text)->to_string(), "::ffff:192.0.2.1");  // 16-byte form from text
  EXPECT_FALSE(addrIpOrNil(nullptr));
}

TEST(PeerAddr, ConnIsIpv6AndKrpcConversions) {
  const net::IPAddr mapped("tcp", ip("::ffff:10.0.0.1"), 1);
  const net::IPAddr v6("tcp", ip("2001:db8::1"), 1);
  EXPECT_FALSE(connIsIpv6(&mapped));
  EXPECT_TRUE(connIsIpv6(&v6));
  EXPECT_FALSE(ipv4AddrPortFromKrpcNodeAddr({ip("2001:db8::1"), 1}));
  EXPECT_EQ(ipv4AddrPortFromKrpcNodeAddr({ip("2001:db8::1"), 1}).error().message(),
            "not an ipv4 address: 2001:db8::1");
  // A mapped address passes as IPv4, and the port again keeps its low 16 bits, here 7.
  EXPECT_EQ(ipv4AddrPortFromKrpcNodeAddr({ip("::ffff:10.0.0.1"), 65536 + 7})->String(), "10.0.0.1:7");
  EXPECT_TRUE(ipv6AddrPortFromKrpcNodeAddr({ip("10.0.0.1"), 7})->ip.is_v6());
}

TEST(Network, ParseNetworkString) {
  // Without a digit neither address family is flagged; the 6 in udp6 sets the second flag.
  EXPECT_EQ(parseNetworkString("tcp"), (network{false, false, false, true}));
  EXPECT_EQ(parseNetworkString("udp6"), (network{false, true, true, false}));
  const auto& all = allPeerNetworks();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], (network{true, false, false, true}));
  EXPECT_EQ(all[3], (network{false, true, true, false}));
}

}  // namespace
}  // namespace torrent
