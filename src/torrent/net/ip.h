#pragma once
// IP addresses as the engine keeps them: an IPv4 address stays 4 bytes, an IPv6 one (including an
// IPv4-mapped one) 16 bytes, so the two forms of one IPv4 address can be told apart where that
// matters (address-family switches) and matched where it does not (To4).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace torrent::net {

using IP = boost::asio::ip::address;
using IPv4 = boost::asio::ip::address_v4;
using IPv6 = boost::asio::ip::address_v6;

// 4 or 16.
inline std::size_t ipLen(const IP& ip) { return ip.is_v4() ? 4 : 16; }

// The IPv4 form: a 4-byte address, or the last 4 bytes of an IPv4-mapped one.
inline std::optional<IPv4> To4(const IP& ip) {
  if (ip.is_v4()) return ip.to_v4();
  const IPv6 v6 = ip.to_v6();
  if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6);
  return std::nullopt;
}

// The 16-byte form (a 4-byte address becomes IPv4-mapped).
inline IPv6 To16(const IP& ip) {
  if (ip.is_v6()) return ip.to_v6();
  return boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, ip.to_v4());
}

// Equal as addresses: an IPv4 address and its IPv4-mapped form are the same.
inline bool ipEqual(const IP& a, const IP& b) { return To16(a) == To16(b); }

// Go's rendering: IPv4 (4-byte or IPv4-mapped) in dotted decimal, IPv6 canonical.
std::string ipString(const IP& ip);

// Parses an IP literal (no brackets, no zone).
std::optional<IP> ParseIP(std::string_view s);

// From 4 or 16 raw bytes.
std::optional<IP> IPFromBytes(std::span<const std::uint8_t> b);
// The raw bytes in the address's own form (4 or 16).
std::basic_string<std::uint8_t> ipBytes(const IP& ip);

// Splits "host:port" or "[host]:port" as Go's net.SplitHostPort does.
struct HostPort {
  std::string host;
  std::string port;
};
std::optional<HostPort> SplitHostPort(std::string_view hostport);
// "host:port", bracketing a host that contains a colon.
std::string JoinHostPort(std::string_view host, std::string_view port);

// An integer whose base follows its prefix ("0x" 16, "0o" or a leading 0 8, "0b" 2, else 10),
// with Go's underscores between digits allowed only under a prefix. Fails beyond max.
std::optional<std::uint64_t> ParseUintPrefixed(std::string_view s, std::uint64_t max);

}  // namespace torrent::net
