/*
 * Encodes and decodes holepunch messages and puts their types and error codes into words. The
 * layout is a type byte, an address-type byte, the IP, a 16-bit port and a 32-bit error code,
 * integers big-endian. The address-type byte alone decides how long the IP is, and so where the
 * later fields sit.
 */
#include "torrent/peer_protocol/ut-holepunch/ut_holepunch.h"

#include "torrent/peer_protocol/integer.h"

namespace torrent::peer_protocol::ut_holepunch {

std::string String(MsgType t) {
  switch (t) {
    case MsgType::Rendezvous: return "rendezvous";
    case MsgType::Connect: return "connect";
    case MsgType::Error: return "error";
  }
  return ostrim::Sprintf("unknown %d", static_cast<unsigned>(t));
}

void goFormat(ostrim::FmtState& s, MsgType t) { s.formatString(String(t)); }

std::string ErrCodeText(ErrCode code) {
  switch (code) {
    case NoSuchPeer: return "target endpoint is invalid";
    case NotConnected: return "the relaying peer is not connected to the target peer";
    case NoSupport: return "the target peer does not support the holepunch extension";
    case NoSelf: return "the target endpoint belongs to the relaying peer";
  }
  return ostrim::Sprintf("error code %d", code);
}

Error ErrCodeError(ErrCode code) { return ostrim::NewError(ErrCodeText(code)); }

Result<std::vector<std::uint8_t>> Msg::MarshalBinary() const {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(Kind));
  const std::vector<std::uint8_t>& ip = Endpoint.IP;
  if (ip.size() == 4) {
    // The address type follows the stored length, not the value: a mapped IPv4 address kept in 16
    // bytes goes out as Ipv6.
    out.push_back(static_cast<std::uint8_t>(AddrType::Ipv4));
  } else if (ip.size() == 16) {
    out.push_back(static_cast<std::uint8_t>(AddrType::Ipv6));
  } else {
    return std::unexpected(ostrim::Errorf("unhandled addr type: %v", "invalid IP"));
  }
  out.insert(out.end(), ip.begin(), ip.end());
  out.push_back(static_cast<std::uint8_t>(Endpoint.Port >> 8));
  out.push_back(static_cast<std::uint8_t>(Endpoint.Port));
  // Written for every kind of message, not only Error, which keeps the size fixed per address
  // type: 2 + 4 + 2 + 4 = 12 or 2 + 16 + 2 + 4 = 24.
  appendInteger(out, ErrorCode);
  return out;
}

Error Msg::UnmarshalBinary(std::span<const std::uint8_t> b) {
  // Twelve bytes is the complete IPv4 form, so past this check both leading bytes and all IPv4
  // fields are in range.
  if (b.size() < 12) return ostrim::NewError("buffer too small to be valid");
  // Stored before the address type is checked and without a test for known values, so a failed
  // decode may leave this message partly overwritten.
  Kind = static_cast<MsgType>(b[0]);
  std::size_t ipLen = 0;
  switch (b[1]) {
    case static_cast<std::uint8_t>(AddrType::Ipv4):
      ipLen = 4;
      break;
    case static_cast<std::uint8_t>(AddrType::Ipv6):
      // After the two leading bytes an IPv6 message still needs 16 + 2 + 4 = 22. The subtraction
      // can't wrap, since b has at least 12 bytes here.
      if (b.size() - 2 < 22) return ostrim::NewError("not enough bytes");
      ipLen = 16;
      break;
    default:
      return ostrim::Errorf("unhandled addr type value %v", b[1]);
  }
  std::span<const std::uint8_t> rest = b.subspan(2);
  Endpoint.IP.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(ipLen));
  rest = rest.subspan(ipLen);
  Endpoint.Port = static_cast<std::uint16_t>(rest[0] << 8 | rest[1]);
  ErrorCode = getInteger(rest.data() + 2);
  // Skips the port and the error code, 2 + 4 bytes. Anything beyond them is an error, though the
  // fields have been filled in by then.
  rest = rest.subspan(6);
  if (!rest.empty()) return ostrim::Errorf("%v trailing unused bytes", rest.size());
  return {};
}

}  // namespace torrent::peer_protocol::ut_holepunch
