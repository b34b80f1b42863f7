/*
 * Turns peer addresses between objects, text and IP-plus-port values, and computes the BEP 40 peer
 * priority of two endpoints. For a priority, bep40PriorityBytes picks the ports or the masked IPs,
 * with masks built on sameSubnet, and puts the smaller half first; bep40Priority then runs the
 * bytes through crc32c. Most address readers ask an address for its IP and port directly and fall
 * back to splitting its text, while tryIpPortFromNetAddr goes straight to the text. The only state
 * is two constants built on first use.
 */
#include "torrent/peer_addr.h"

#include <boost/crc.hpp>

#include <algorithm>
#include <charconv>

#include "base/format.h"

namespace torrent {

std::string ipPortAddr::String() const {
  // Port is printed as the full int, while ipPort() cuts it to 16 bits.
  return net::JoinHostPort(net::ipString(IP_), std::to_string(Port));
}

std::string IpPort::String() const { return net::JoinHostPort(net::ipString(ip), std::to_string(port)); }

const Error& ErrIncomparableIPs() {
  static const Error e = ostrim::NewError("incomparable IPs");
  return e;
}

std::uint32_t crc32c(std::span<const std::uint8_t> b) {
  boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true> crc;
  crc.process_bytes(b.data(), b.size());
  return crc.checksum();
}

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> bytesOf(const IP& ip) {
  if constexpr (N == 4) {
    // The caller must have checked that ip has an IPv4 form, since the result of To4 is
    // dereferenced here.
    return net::To4(ip)->to_bytes();
  } else {
    return net::To16(ip).to_bytes();
  }
}

}  // namespace

bool sameSubnet(int bits, int addrLen, const IP& a, const IP& b) {
  auto cmp = [&](const auto& x, const auto& y) {
    for (int i = 0; i < bits; ++i) {
      const int byte = i / 8;
      // Bits count from the most significant one of byte 0, so i = 23 is byte 2, bit 0. bits must
      // not exceed the length of the arrays.
      const int bit = 7 - i % 8;
      if (((x[byte] >> bit) & 1) != ((y[byte] >> bit) & 1)) return false;
    }
    return true;
  };
  if (addrLen == 32) {
    if (!net::To4(a) || !net::To4(b)) return false;
    return cmp(bytesOf<4>(a), bytesOf<4>(b));
  }
  return cmp(bytesOf<16>(a), bytesOf<16>(b));
}

std::array<std::uint8_t, 4> ipv4Mask(const IP& a, const IP& b) {
  // IPs that differ in their second byte get 0x55 on the last two bytes; IPs that first differ in
  // the third byte get it on the last byte; a shared /24 keeps all 32 bits.
  if (!sameSubnet(16, 32, a, b)) return {0xff, 0xff, 0x55, 0x55};
  if (!sameSubnet(24, 32, a, b)) return {0xff, 0xff, 0xff, 0x55};
  return {0xff, 0xff, 0xff, 0xff};
}

std::array<std::uint8_t, 16> ipv6Mask(const IP& a, const IP& b) {
  std::array<std::uint8_t, 16> mask;
  // n counts the bytes kept whole and is at least 6. With 7 equal leading bytes the test passes
  // for n = 6 and 7 and fails for 8, which leaves 8 bytes of 0xff before the 0x55 ones.
  int n = 6;
  while (n < 16 && sameSubnet(n * 8, 128, a, b)) ++n;
  for (int i = 0; i < 16; ++i) mask[static_cast<std::size_t>(i)] = i < n ? 0xff : 0x55;
  return mask;
}

Result<std::vector<std::uint8_t>> bep40PriorityBytes(const IpPort& a, const IpPort& b) {
  std::vector<std::uint8_t> out;
  if (net::ipEqual(a.ip, b.ip)) {
    out = {static_cast<std::uint8_t>(a.port >> 8), static_cast<std::uint8_t>(a.port),
           static_cast<std::uint8_t>(b.port >> 8), static_cast<std::uint8_t>(b.port)};
  } else if (net::To4(a.ip) && net::To4(b.ip)) {
    const auto mask = ipv4Mask(a.ip, b.ip);
    const auto x = bytesOf<4>(a.ip), y = bytesOf<4>(b.ip);
    for (std::size_t i = 0; i < 4; ++i) out.push_back(x[i] & mask[i]);
    for (std::size_t i = 0; i < 4; ++i) out.push_back(y[i] & mask[i]);
  } else {
    // Every IP has a 16-byte form; an IPv4 one meets an IPv6 one in its mapped form.
    const auto mask = ipv6Mask(a.ip, b.ip);
    const auto x = bytesOf<16>(a.ip), y = bytesOf<16>(b.ip);
    for (std::size_t i = 0; i < 16; ++i) out.push_back(x[i] & mask[i]);
    for (std::size_t i = 0; i < 16; ++i) out.push_back(y[i] & mask[i]);
  }
  const auto half = out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2);
  // Smaller half first makes the result the same for (a, b) and (b, a), so both ends compute one
  // priority. Ports 6882 and 6881 give 1A E2 1A E1, which becomes 1A E1 1A E2.
  if (std::lexicographical_compare(half, out.end(), out.begin(), half)) {
    std::swap_ranges(out.begin(), half, half);
  }
  return out;
}

Result<peerPriority> bep40Priority(const IpPort& a, const IpPort& b) {
  auto bytes = bep40PriorityBytes(a, b);
  if (!bytes) return std::unexpected(bytes.error());
  return crc32c(*bytes);
}

int addrPortOrZero(const net::Addr& addr) {
  if (const auto ipPort = addr.ipPort(); ipPort && net::isTcpOrUdp(addr.Network())) {
    return ipPort->second;
  }
  const auto hp = net::SplitHostPort(addr.String());
  if (!hp) return 0;
  const auto port = net::ParseUintPrefixed(hp->port, 0xffff);
  return port ? static_cast<int>(*port) : 0;
}

OptIP addrIpOrNil(const net::Addr* addr) {
  if (!addr) return std::nullopt;
  if (const auto ipPort = addr->ipPort(); ipPort && net::isTcpOrUdp(addr->Network())) {
    return ipPort->first;
  }
  const auto hp = net::SplitHostPort(addr->String());
  if (!hp) return std::nullopt;
  const auto ip = net::ParseIP(hp->host);
  if (!ip) return std::nullopt;
  return IP(net::To16(*ip));
}

std::optional<IpPortFromAddr> tryIpPortFromNetAddr(const PeerRemoteAddr& addr) {
  const auto hp = net::SplitHostPort(addr.String());
  if (!hp) return std::nullopt;
  // Go's strconv.Atoi: optional sign, decimal digits, within 64 bits.
  std::string_view p = hp->port;
  bool negative = false;
  if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
    negative = p[0] == '-';
    p.remove_prefix(1);
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
  // The sign was stripped by hand because from_chars takes none for unsigned types, so a second
  // sign fails here. Trailing text fails on the end pointer.
  if (p.empty() || ec != std::errc() || end != p.data() + p.size() ||
      v > (negative ? (1ull << 63) : (1ull << 63) - 1)) {
    return std::nullopt;
  }
  IpPortFromAddr out;
  // The cut wraps: 65537 becomes 1 and -1 becomes 65535.
  out.port = static_cast<std::uint16_t>(negative ? 0 - v : v);
  out.ip = net::ParseIP(hp->host);
  return out;
}

Result<IpPort> addrPortFromPeerRemoteAddr(const PeerRemoteAddr& addr) {
  if (const auto* a = dynamic_cast<const net::Addr*>(&addr)) {
    if (const auto ipPort = a->ipPort()) return IpPort{ipPort->first, ipPort->second};
  }
  const std::string text = addr.String();
  const auto hp = net::SplitHostPort(text);
  const auto ip = hp ? net::ParseIP(hp->host) : std::nullopt;
  std::uint16_t port = 0;
  // Printing the number back and comparing refuses leading zeros and trailing text: "080" and
  // "80x" both parse as 80, whose text is "80".
  const bool portOk = hp && !hp->port.empty() &&
                      std::from_chars(hp->port.data(), hp->port.data() + hp->port.size(), port).ec ==
                          std::errc() &&
                      std::to_string(port) == hp->port;
  if (!ip || !portOk) return std::unexpected(ostrim::Errorf("invalid ip:port %q", text));
  return IpPort{*ip, port};
}

Result<IpPort> ipv4AddrPortFromKrpcNodeAddr(const KrpcNodeAddr& na) {
  const auto v4 = net::To4(na.ip);
  if (!v4) return std::unexpected(ostrim::Errorf("not an ipv4 address: %v", net::ipString(na.ip)));
  return IpPort{IP(*v4), static_cast<std::uint16_t>(na.port)};
}

Result<IpPort> ipv6AddrPortFromKrpcNodeAddr(const KrpcNodeAddr& na) {
  return IpPort{IP(net::To16(na.ip)), static_cast<std::uint16_t>(na.port)};
}

bool connIsIpv6(const net::Addr* local) {
  const OptIP ip = addrIpOrNil(local);
  // An IP parsed from text arrives in 16-byte form even when it is IPv4, so the length alone would
  // not tell the families apart.
  return ip && !net::To4(*ip) && net::ipLen(*ip) == 16;
}

network parseNetworkString(std::string_view name) {
  network n;
  // A name without a digit, such as "udp", leaves both IP flags false.
  n.Ipv4 = name.find('4') != std::string_view::npos;
  n.Ipv6 = name.find('6') != std::string_view::npos;
  n.Udp = name.find("udp") != std::string_view::npos;
  n.Tcp = name.find("tcp") != std::string_view::npos;
  return n;
}

const std::vector<network>& allPeerNetworks() {
  static const std::vector<network> nets = [] {
    std::vector<network> v;
    for (const char* s : {"tcp4", "tcp6", "udp4", "udp6"}) v.push_back(parseNetworkString(s));
    return v;
  }();
  return nets;
}

}  // namespace torrent
