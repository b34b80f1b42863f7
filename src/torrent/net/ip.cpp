/*
 * Converts IP addresses, host:port pairs and prefixed integers between text, raw bytes and values.
 * The parsers answer bad input with an empty optional and give no reason, and SplitHostPort leaves
 * the port as text that its caller must still check. Raw bytes keep the 4-byte and 16-byte forms
 * apart, while the text form folds an IPv4-mapped address into dotted decimal.
 */
#include "torrent/net/ip.h"

#include <boost/system/error_code.hpp>

namespace torrent::net {

std::string ipString(const IP& ip) {
  if (const auto v4 = To4(ip)) return v4->to_string();
  return ip.to_string();
}

std::optional<IP> ParseIP(std::string_view s) {
  // A '%' introduces an IPv6 zone, which make_address could accept, so it is refused beforehand.
  if (s.empty() || s.find('%') != std::string_view::npos) return std::nullopt;
  boost::system::error_code ec;
  const IP ip = boost::asio::ip::make_address(std::string(s), ec);
  if (ec) return std::nullopt;
  return ip;
}

std::optional<IP> IPFromBytes(std::span<const std::uint8_t> b) {
  if (b.size() == 4) {
    IPv4::bytes_type a;
    std::copy(b.begin(), b.end(), a.begin());
    return IP(IPv4(a));
  }
  if (b.size() == 16) {
    IPv6::bytes_type a;
    std::copy(b.begin(), b.end(), a.begin());
    return IP(IPv6(a));
  }
  return std::nullopt;
}

std::basic_string<std::uint8_t> ipBytes(const IP& ip) {
  if (ip.is_v4()) {
    const auto a = ip.to_v4().to_bytes();
    return {a.begin(), a.end()};
  }
  const auto a = ip.to_v6().to_bytes();
  return {a.begin(), a.end()};
}

std::optional<HostPort> SplitHostPort(std::string_view hp) {
  // In "[::1]:80" the bracket closes at 4 and the last colon is at 5, so it splits; "[::1]" has
  // its last colon at 2 and fails.
  const auto colon = hp.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  if (!hp.empty() && hp.front() == '[') {
    const auto end = hp.find(']');
    if (end == std::string_view::npos) return std::nullopt;
    // "]" must be followed by the last colon, and brackets appear nowhere else.
    if (end + 1 != colon) return std::nullopt;
    host = hp.substr(1, end - 1);
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  } else {
    host = hp.substr(0, colon);
    // A bare IPv6 address such as "::1" is refused here, as its last colon cannot be told from a
    // port separator.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  }
  const std::string_view port = hp.substr(colon + 1);
  if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return HostPort{std::string(host), std::string(port)};
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) {
    return "[" + std::string(host) + "]:" + std::string(port);
  }
  return std::string(host) + ":" + std::string(port);
}

std::optional<std::uint64_t> ParseUintPrefixed(std::string_view s, std::uint64_t max) {
  if (s.empty()) return std::nullopt;
  unsigned base = 10;
  bool prefixed = false;
  // A lone "0" stays decimal, while "017" loses its first digit and is read in base 8 as 15.
  if (s.size() > 1 && s[0] == '0') {
    const char c = static_cast<char>(s[1] | 0x20);
    if (c == 'x') base = 16, s.remove_prefix(2), prefixed = true;
    else if (c == 'o') base = 8, s.remove_prefix(2), prefixed = true;
    else if (c == 'b') base = 2, s.remove_prefix(2), prefixed = true;
    else base = 8, s.remove_prefix(1), prefixed = true;
  }
  std::uint64_t v = 0;
  bool sawDigit = false;
  char prev = prefixed ? '_' : 0;  // an underscore may follow the prefix
  for (const char ch : s) {
    if (ch == '_') {
      if (!prefixed || (prev == '_' && sawDigit)) return std::nullopt;
      prev = '_';
      continue;
    }
    unsigned d;
    if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
    else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') d = static_cast<unsigned>((ch | 0x20) - 'a' + 10);
    else return std::nullopt;
    if (d >= base) return std::nullopt;
    // The bound is tested by division, ahead of the multiplication. With max 255, "0xff" passes
    // since 15 is not above (255 - 15) / 16 = 15, while "0x100" fails on 16 > 15.
    if (v > (max - d) / base) return std::nullopt;
    v = v * base + d;
    sawDigit = true;
    prev = ch;
  }
  if (prev == '_' && sawDigit) return std::nullopt;
  // Catches a prefix with nothing after it, such as "0x" or "0x_".
  if (!sawDigit) return std::nullopt;
  return v;
}

}  // namespace torrent::net
