#pragma once
// Peer addresses in their many forms, the BEP 40 canonical peer priority, and network names.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "torrent/net/addr.h"
#include "torrent/net/ip.h"

namespace torrent {

using net::IP;
using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

// Anything that names a peer by text.
using PeerRemoteAddr = net::TextAddr;

// An IP and port as a peer address; "ip:port", the IP bracketed when its text holds a colon.
class ipPortAddr final : public net::Addr {
 public:
  ipPortAddr(IP ip, int port) : IP_(ip), Port(port) {}
  std::string Network() const override { return ""; }
  std::string String() const override;
  std::optional<std::pair<IP, std::uint16_t>> ipPort() const override {
    return std::pair{IP_, static_cast<std::uint16_t>(Port)};
  }
  IP IP_;
  int Port;
};

// An IP and a 16-bit port (a connection's local public address, a BEP 40 party).
struct IpPort {
  IP ip;
  std::uint16_t port = 0;
  std::string String() const;
  friend bool operator==(const IpPort&, const IpPort&) = default;
};

// An IP that may be absent.
using OptIP = std::optional<IP>;

using peerPriority = std::uint32_t;

// "incomparable IPs".
const Error& ErrIncomparableIPs();

Result<std::vector<std::uint8_t>> bep40PriorityBytes(const IpPort& a, const IpPort& b);
Result<peerPriority> bep40Priority(const IpPort& a, const IpPort& b);
// Whether a and b agree in the first bits bits (addrLen 32 or 128).
bool sameSubnet(int bits, int addrLen, const IP& a, const IP& b);
std::array<std::uint8_t, 4> ipv4Mask(const IP& a, const IP& b);
std::array<std::uint8_t, 16> ipv6Mask(const IP& a, const IP& b);
// CRC-32C (Castagnoli).
std::uint32_t crc32c(std::span<const std::uint8_t> b);

// The port of a network address: directly for IP transport addresses, otherwise the port part
// of its text (prefix-based base); 0 when there is none or it does not parse.
int addrPortOrZero(const net::Addr& addr);
// The IP of a network address (16-byte form when parsed from text); none when it has none.
OptIP addrIpOrNil(const net::Addr* addr);

struct IpPortFromAddr {
  OptIP ip;
  std::uint16_t port = 0;
};
// Split into host and decimal port (cut to 16 bits); ok when the split and the port parse
// succeeded, even when the host is not an IP.
std::optional<IpPortFromAddr> tryIpPortFromNetAddr(const PeerRemoteAddr& addr);
// The address as IP and port: directly when it carries them, else its text parsed.
Result<IpPort> addrPortFromPeerRemoteAddr(const PeerRemoteAddr& addr);

// A DHT node address: only its IP and port are read.
struct KrpcNodeAddr {
  IP ip;
  int port = 0;
};
Result<IpPort> ipv4AddrPortFromKrpcNodeAddr(const KrpcNodeAddr& na);
Result<IpPort> ipv6AddrPortFromKrpcNodeAddr(const KrpcNodeAddr& na);

// Whether the address's IP has no IPv4 form and is 16 bytes.
bool connIsIpv6(const net::Addr* local);

struct network {
  bool Ipv4 = false;
  bool Ipv6 = false;
  bool Udp = false;
  bool Tcp = false;
  friend bool operator==(const network&, const network&) = default;
};

network parseNetworkString(std::string_view name);

// TCP and UDP over IPv4 and IPv6, in that order; the networks listeners and dialers may use.
const std::vector<network>& allPeerNetworks();

}  // namespace torrent
