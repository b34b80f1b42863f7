/*
 * Parses, formats, compares and masks IP addresses and networks. An address is a byte vector of 4
 * or 16 bytes, and an IPv4 address may come in either form, the long one behind the ::ffff:
 * prefix. The comparing and masking code therefore first brings its operands to one length through
 * To4 and To16, and answers with no value or false where that can't be done. Parsing keeps the
 * form of the text: dotted text gives 4 bytes, text with a colon 16.
 */
#include "p2p/netutil/ip.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>

#include "base/format.h"

namespace ostrim::p2p::netutil {

namespace {

constexpr std::array<std::uint8_t, 12> kV4InV6Prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Four decimal parts of 0..255, without leading zeros (which some readers take as octal).
std::optional<IP> parseIPv4(std::string_view s) {
  std::vector<std::uint8_t> out;
  out.reserve(4);
  while (true) {
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    // More than three digits are refused before the conversion, so v is at most 999 and cannot
    // overflow.
    if (n == 0 || n > 3 || (n > 1 && s[0] == '0')) return std::nullopt;
    unsigned v = 0;
    std::from_chars(s.data(), s.data() + n, v);
    if (v > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v));
    s.remove_prefix(n);
    // Leaves the loop before a further '.' is looked for; whatever follows the fourth part is then
    // refused below.
    if (out.size() == 4) break;
    if (s.empty() || s[0] != '.') return std::nullopt;
    s.remove_prefix(1);
  }
  if (!s.empty()) return std::nullopt;
  return IP(std::move(out));
}

std::optional<IP> parseIPv6(std::string_view s) {
  // Addresses with a zone, such as "fe80::1%eth0", are refused, since the bytes have no place for
  // it.
  if (s.find('%') != std::string_view::npos || s.size() > 64) return std::nullopt;
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string text(s);
  std::array<std::uint8_t, 16> buf{};
  if (inet_pton(AF_INET6, text.c_str(), buf.data()) != 1) return std::nullopt;
  return IP(std::vector<std::uint8_t>(buf.begin(), buf.end()));
}

std::string formatIPv6(const std::vector<std::uint8_t>& b) {
  std::array<unsigned, 8> words{};
  for (int i = 0; i < 8; ++i) words[i] = (unsigned{b[2 * i]} << 8) | b[2 * i + 1];
  // The longest run of at least two zero words becomes "::" (the first of equal runs).
  int bestStart = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (words[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && words[j] == 0) ++j;
    // The strict comparison keeps the first of equal runs, and a single zero word is left to be
    // written as 0.
    if (j - i > bestLen && j - i >= 2) {
      bestStart = i;
      bestLen = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      // Steps over the rest of the run. For 2001:db8:0:0:1:0:0:1 the run starts at word 2 with
      // length 2, so the loop goes on at word 4 and the result is "2001:db8::1:0:0:1".
      i += bestLen - 1;
      continue;
    }
    // No separator after "::", which already ends in a colon.
    if (!out.empty() && out.back() != ':') out += ':';
    out += Sprintf("%x", words[i]);
  }
  return out;
}

}  // namespace

IP IP::V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return IP(std::vector<std::uint8_t>{a, b, c, d});
}

// The 4-byte form of an IPv4 address, also when it is held in mapped form; none for other IPv6
// addresses and for an empty one.
std::optional<IP> IP::To4() const {
  if (bytes_.size() == 4) return *this;
  if (bytes_.size() == 16 && std::equal(kV4InV6Prefix.begin(), kV4InV6Prefix.end(), bytes_.begin())) {
    return IP(std::vector<std::uint8_t>(bytes_.begin() + 12, bytes_.end()));
  }
  return std::nullopt;
}

std::optional<IP> IP::To16() const {
  if (bytes_.size() == 16) return *this;
  if (bytes_.size() == 4) {
    std::vector<std::uint8_t> out(kV4InV6Prefix.begin(), kV4InV6Prefix.end());
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return IP(std::move(out));
  }
  return std::nullopt;
}

bool IP::Equal(const IP& other) const {
  if (bytes_.size() == other.bytes_.size()) return bytes_ == other.bytes_;
  const auto a = To16();
  const auto b = other.To16();
  return a && b && *a == *b;
}

std::string IP::String() const {
  if (bytes_.empty()) return "<nil>";
  // Tested before the 16-byte case, so a mapped address prints in dotted form.
  if (const auto v4 = To4()) {
    const auto& b = v4->bytes_;
    return Sprintf("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  }
  if (bytes_.size() == 16) return formatIPv6(bytes_);
  return Sprintf("?%x", bytes_);
}

std::optional<IP> ParseIP(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return parseIPv6(text);
  return parseIPv4(text);
}

// The result has the length of the mask: a 4-byte address is widened for a 16-byte mask, and a
// 16-byte one is shortened for a 4-byte mask, which works only if it is a mapped IPv4 address.
std::optional<IP> Mask(const IP& addr, const IP& mask) {
  IP a = addr;
  if (mask.size() == 16 && addr.size() == 4) {
    a = *addr.To16();
  } else if (mask.size() == 4 && addr.size() == 16) {
    const auto v4 = addr.To4();
    if (!v4) return std::nullopt;
    a = *v4;
  }
  if (a.size() != mask.size()) return std::nullopt;
  std::vector<std::uint8_t> out(a.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = a.bytes()[i] & mask.bytes()[i];
  return IP(std::move(out));
}

bool IPNet::Contains(const IP& addr) const {
  IP netIP = ip;
  if (const auto v4 = ip.To4()) netIP = *v4;
  IP m = mask;
  if (m.size() == 16 && netIP.size() == 4) {
    // A 16-byte mask over an IPv4 network: its last four bytes are the IPv4 mask.
    m = IP(std::vector<std::uint8_t>(m.bytes().begin() + 12, m.bytes().end()));
  }
  if (m.size() != netIP.size()) return false;
  IP a = addr;
  if (netIP.size() == 4) {
    const auto v4 = addr.To4();
    if (!v4) return false;
    a = *v4;
  }
  if (a.size() != netIP.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a.bytes()[i] & m.bytes()[i]) != (netIP.bytes()[i] & m.bytes()[i])) return false;
  }
  return true;
}

int IPNet::PrefixLength() const {
  int ones = 0;
  bool zero = false;
  for (const std::uint8_t byte : mask.bytes()) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool set = (byte >> bit) & 1;
      if (set && zero) return -1;
      if (set) ++ones;
      else zero = true;
    }
  }
  return ones;
}

std::string IPNet::String() const {
  IP shown = ip;
  if (mask.size() == 4) {
    if (const auto v4 = ip.To4()) shown = *v4;
  }
  const int ones = PrefixLength();
  // A mask with gaps is written out in full in place of a length.
  if (ones < 0) return shown.String() + "/" + Sprintf("%x", mask.bytes());
  return shown.String() + "/" + std::to_string(ones);
}

std::string UDPAddr::String() const {
  // Brackets are needed only where the address prints with colons; a mapped IPv4 address prints
  // dotted and goes without.
  if (ip.size() == 16 && !ip.To4()) return "[" + ip.String() + "]:" + std::to_string(port);
  return ip.String() + ":" + std::to_string(port);
}

IP CIDRMask(int ones, int bits) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bits / 8), 0);
  // Sets bits from the top of each byte: 20 of 32 gives ff ff f0 00. The second condition keeps
  // the index inside the vector when ones exceeds bits.
  for (int i = 0; i < ones && i < bits; ++i) out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return IP(std::move(out));
}

Result<IPNet> ParseCIDR(std::string_view text) {
  const auto bad = [&] { return std::unexpected(NewError("invalid CIDR address: " + std::string(text))); };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return bad();
  const std::string_view addrText = text.substr(0, slash);
  const std::string_view prefixText = text.substr(slash + 1);
  const auto addr = ParseIP(addrText);
  if (!addr) return bad();
  // Follows the form of the text, so a mapped address written with colons takes a prefix of up to
  // 128.
  const int bits = addr->size() == 4 ? 32 : 128;
  int ones = 0;
  if (prefixText.empty() || prefixText.size() > 3 || (prefixText.size() > 1 && prefixText[0] == '0'))
    return bad();
  const auto [end, ec] = std::from_chars(prefixText.data(), prefixText.data() + prefixText.size(), ones);
  if (ec != std::errc() || end != prefixText.data() + prefixText.size() || ones < 0 || ones > bits)
    return bad();
  IPNet net;
  net.mask = CIDRMask(ones, bits);
  net.ip = *Mask(*addr, net.mask);
  return net;
}

}  // namespace ostrim::p2p::netutil
