#pragma once
// The data channel establishment messages (DATA_CHANNEL_OPEN and its ACK) and the SCTP payload
// protocol identifiers that tell control messages, text and binary apart.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace torrent::webtorrent::dcep {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

enum Ppid : std::uint32_t {
  PpidControl = 50,
  PpidString = 51,
  PpidStringPartial = 52,
  PpidBinary = 53,
  PpidBinaryPartial = 54,
  PpidStringEmpty = 56,
  PpidBinaryEmpty = 57,
};

inline constexpr std::uint8_t MsgAck = 0x02;
inline constexpr std::uint8_t MsgOpen = 0x03;
inline constexpr std::uint8_t ChannelReliable = 0x00;

struct Open {
  std::uint8_t channelType = ChannelReliable;
  std::uint16_t priority = 0;
  std::uint32_t reliability = 0;
  std::string label;
  std::string protocol;
};

std::vector<std::uint8_t> EncodeOpen(const Open& o);
std::vector<std::uint8_t> EncodeAck();
// A DATA_CHANNEL_OPEN; its declared lengths must match what follows.
Result<Open> DecodeOpen(std::span<const std::uint8_t> b);

}  // namespace torrent::webtorrent::dcep
