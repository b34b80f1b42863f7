#pragma once
// IP addresses and networks with the forms the peer-to-peer layer prints and compares: an address
// is 4 or 16 bytes, an IPv4 address may appear in either form, and a network is an address with
// a mask of the same length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ostrim::p2p::netutil {

class IP {
 public:
  IP() = default;
  explicit IP(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  static IP V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  // The 4-byte form of an IPv4 address (also of an IPv4-mapped 16-byte one); none otherwise.
  std::optional<IP> To4() const;
  // The 16-byte form (IPv4 addresses become IPv4-mapped); none for a malformed length.
  std::optional<IP> To16() const;
  // The same address, whatever the form of either side.
  bool Equal(const IP& other) const;

  // Dotted quad for IPv4, RFC 5952 text for IPv6, "<nil>" for no address.
  std::string String() const;

  friend bool operator==(const IP&, const IP&) = default;

 private:
  std::vector<std::uint8_t> bytes_;
};

// Dotted-quad IPv4 (4-byte result) or IPv6 text (16-byte result); none when the text is neither.
std::optional<IP> ParseIP(std::string_view text);

struct IPNet {
  IP ip;    // an address inside the network (not necessarily the first)
  IP mask;  // as long as ip

  bool Contains(const IP& addr) const;
  // The number of leading one bits, or -1 when the mask is not a prefix.
  int PrefixLength() const;
  // "address/prefix", e.g. "10.0.0.0/8".
  std::string String() const;
};

// An IP address with a port, as a UDP or TCP end point: "ip:port", "[ip]:port" for IPv6.
struct UDPAddr {
  IP ip;
  int port = 0;
  std::string String() const;
};

// A mask of `ones` leading one bits out of `bits` (32 or 128).
IP CIDRMask(int ones, int bits);

// "address/prefix": the network, its address masked. Error "invalid CIDR address: <text>".
Result<IPNet> ParseCIDR(std::string_view text);

// The address with the mask applied; none when their lengths do not fit together.
std::optional<IP> Mask(const IP& addr, const IP& mask);

}  // namespace ostrim::p2p::netutil
