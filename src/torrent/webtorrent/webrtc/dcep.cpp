/*
 * Writes and parses the messages that open a data channel. Numbers are big-endian at fixed
 * offsets: message type at 0, channel type at 1, priority at 2, reliability at 4, label length at
 * 8 and protocol length at 10, with the label and protocol bytes following from 12.
 */
#include "torrent/webtorrent/webrtc/dcep.h"

#include "base/format.h"

namespace torrent::webtorrent::dcep {

std::vector<std::uint8_t> EncodeOpen(const Open& o) {
  std::vector<std::uint8_t> b;
  b.reserve(12 + o.label.size() + o.protocol.size());
  const auto put16 = [&](std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
  };
  b.push_back(MsgOpen);
  b.push_back(o.channelType);
  put16(o.priority);
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(o.reliability >> shift));
  // Each length field has 16 bits, so label and protocol must each stay below 65,536 bytes.
  put16(static_cast<std::uint16_t>(o.label.size()));
  put16(static_cast<std::uint16_t>(o.protocol.size()));
  b.insert(b.end(), o.label.begin(), o.label.end());
  b.insert(b.end(), o.protocol.begin(), o.protocol.end());
  return b;
}

std::vector<std::uint8_t> EncodeAck() { return {MsgAck}; }

Result<Open> DecodeOpen(std::span<const std::uint8_t> b) {
  if (b.size() < 12 || b[0] != MsgOpen) return std::unexpected(ostrim::NewError("dcep: malformed DATA_CHANNEL_OPEN"));
  Open o;
  o.channelType = b[1];
  o.priority = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
  o.reliability = std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | b[7];
  const std::size_t labelLen = std::size_t(b[8]) << 8 | b[9];
  const std::size_t protocolLen = std::size_t(b[10]) << 8 | b[11];
  // An exact match keeps the slices below in bounds and refuses trailing bytes: a 3-byte label
  // with no protocol needs 15 bytes in all.
  if (b.size() != 12 + labelLen + protocolLen) {
    return std::unexpected(ostrim::Errorf("dcep: DATA_CHANNEL_OPEN of %v bytes declares %v", b.size(), 12 + labelLen + protocolLen));
  }
  o.label.assign(b.begin() + 12, b.begin() + 12 + static_cast<std::ptrdiff_t>(labelLen));
  o.protocol.assign(b.begin() + 12 + static_cast<std::ptrdiff_t>(labelLen), b.end());
  return o;
}

}  // namespace torrent::webtorrent::dcep
