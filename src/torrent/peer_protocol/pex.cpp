/*
 * Packs peer addresses into the fixed-width strings of peer exchange and unpacks them again. One
 * template serves both widths: 6 bytes for an IPv4 address and port, 18 for IPv6. PexMsg::Message
 * bencodes a whole PexMsg, address lists included, and wraps it in an Extended message ready for
 * the connection's writer.
 */
#include "torrent/peer_protocol/pex.h"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

#include "torrent/bencode/bencode.h"
#include "torrent/peer_protocol/extended.h"

namespace torrent::peer_protocol {

std::string NodeAddr::String() const {
  namespace ip = boost::asio::ip;
  if (IP.size() == 4) {
    ip::address_v4::bytes_type b;
    std::copy_n(IP.begin(), 4, b.begin());
    return ip::address_v4(b).to_string() + ":" + std::to_string(Port);
  }
  if (IP.size() == 16) {
    ip::address_v6::bytes_type b;
    std::copy_n(IP.begin(), 16, b.begin());
    return "[" + ip::address_v6(b).to_string() + "]:" + std::to_string(Port);
  }
  // An address of any other length, empty included, is shown as raw hex instead of failing, so
  // logs and error texts can print it.
  return ostrim::Sprintf("?%x:%d", IP, Port);
}

template <std::size_t Width>
Result<std::vector<std::uint8_t>> CompactNodeAddrs<Width>::MarshalBencode() const {
  constexpr std::size_t ipLen = Width - 2;
  std::vector<std::uint8_t> packed;
  packed.reserve(this->size() * Width);
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  for (const NodeAddr& a : *this) {
    std::span<const std::uint8_t> ip = a.IP;
    if constexpr (ipLen == 4) ip = shortestIp(ip);
    if (ip.size() == ipLen) {
      packed.insert(packed.end(), ip.begin(), ip.end());
    } else if (ipLen == 16 && ip.size() == 4) {
      packed.insert(packed.end(), std::begin(kMappedPrefix), std::end(kMappedPrefix));
      packed.insert(packed.end(), ip.begin(), ip.end());
    } else {
      // One address that doesn't fit fails the whole list; no partial string is returned.
      return std::unexpected(ostrim::Errorf("address %v has no %d-byte form", a.String(), ipLen));
    }
    packed.push_back(static_cast<std::uint8_t>(a.Port >> 8));
    packed.push_back(static_cast<std::uint8_t>(a.Port));
  }
  return bencode::Marshal(packed);
}

template <std::size_t Width>
Error CompactNodeAddrs<Width>::UnmarshalBencode(std::span<const std::uint8_t> raw) {
  std::vector<std::uint8_t> packed;
  if (Error err = bencode::Unmarshal(raw, &packed)) return err;
  // Checked before the list is cleared, so a bad length leaves the old entries in place. With
  // Width 6, 12 bytes make two entries and 13 are refused.
  if (packed.size() % Width != 0) {
    return ostrim::Errorf("compact node addresses: %d bytes is not a multiple of %d", packed.size(),
                          Width);
  }
  this->clear();
  this->reserve(packed.size() / Width);
  for (std::size_t at = 0; at < packed.size(); at += Width) {
    NodeAddr a;
    a.IP.assign(packed.begin() + at, packed.begin() + at + Width - 2);
    // High byte first: 0x1A then 0xE1 gives 0x1AE1, port 6881.
    a.Port = static_cast<std::uint16_t>(packed[at + Width - 2] << 8 | packed[at + Width - 1]);
    this->push_back(std::move(a));
  }
  return {};
}

// The member templates are defined here and not in the header, so other files link against these
// two instantiations; a further width would need its own line.
template struct CompactNodeAddrs<6>;
template struct CompactNodeAddrs<18>;

Message PexMsg::Message(ExtensionNumber id) const {
  // The namespace is spelled out because inside PexMsg the plain name Message means this method.
  peer_protocol::Message m;
  m.Type = MessageType::Extended;
  m.ExtendedID = id;
  m.ExtendedPayload = bencode::MustMarshal(*this);
  return m;
}

void goFormat(ostrim::FmtState& s, const PexMsg& m) {
  s.write(ostrim::Sprintf("{Added:%v AddedFlags:%v Added6:%v Added6Flags:%v Dropped:%v Dropped6:%v}",
                          m.Added, m.AddedFlags, m.Added6, m.Added6Flags, m.Dropped, m.Dropped6));
}

}  // namespace torrent::peer_protocol
