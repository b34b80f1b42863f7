#pragma once
// Holepunch messages (ut_holepunch, BEP 55): a fixed binary layout inside the extended payload.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "torrent/peer_protocol/pex.h"

namespace torrent::peer_protocol::ut_holepunch {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

enum class MsgType : std::uint8_t {
  Rendezvous = 0,
  Connect = 1,
  Error = 2,
};

// "rendezvous", "connect", "error", or "unknown %d".
std::string String(MsgType t);
void goFormat(ostrim::FmtState& s, MsgType t);

enum class AddrType : std::uint8_t {
  Ipv4 = 0,
  Ipv6 = 1,
};

using ErrCode = std::uint32_t;
inline constexpr ErrCode NoSuchPeer = 1;
inline constexpr ErrCode NotConnected = 2;
inline constexpr ErrCode NoSupport = 3;
inline constexpr ErrCode NoSelf = 4;

// The code's text ("target endpoint is invalid", ..., "error code %d").
std::string ErrCodeText(ErrCode code);
// The code as an error value carrying that text.
Error ErrCodeError(ErrCode code);

struct Msg {
  MsgType Kind = MsgType::Rendezvous;
  NodeAddr Endpoint;  // the peer the message is about; an empty IP is no address
  ErrCode ErrorCode = 0;

  // 12 bytes for an IPv4 endpoint, 24 for any other, IPv4-mapped ones included.
  Result<std::vector<std::uint8_t>> MarshalBinary() const;
  Error UnmarshalBinary(std::span<const std::uint8_t> b);

  friend bool operator==(const Msg&, const Msg&) = default;
};

}  // namespace torrent::peer_protocol::ut_holepunch
