/*
 * Shortens mapped IPv4 addresses on encoding, keeps decoded address bytes as they came, and works
 * out metadata piece lengths from numbers a peer supplied.
 */
#include "torrent/peer_protocol/extended.h"

#include <algorithm>
#include <limits>

#include "torrent/bencode/bencode.h"

namespace torrent::peer_protocol {

std::span<const std::uint8_t> shortestIp(std::span<const std::uint8_t> ip) {
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (ip.size() == 16 && std::equal(ip.begin(), ip.begin() + 12, kMappedPrefix)) {
    return ip.subspan(12);
  }
  return ip;
}

Result<std::vector<std::uint8_t>> CompactIp::MarshalBencode() const {
  const auto ip = shortestIp(*this);
  return bencode::Marshal(std::vector<std::uint8_t>(ip.begin(), ip.end()));
}

Error CompactIp::UnmarshalBencode(std::span<const std::uint8_t> raw) {
  std::vector<std::uint8_t> b;
  if (Error err = bencode::Unmarshal(raw, &b)) return err;
  assign(b.begin(), b.end());
  return {};
}

std::int64_t ExtendedMetadataRequestMsg::PieceSize() const {
  // Both numbers come from the peer: an overflow saturates toward the side it went.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(Piece, MetadataPieceSize, &offset)) {
    return Piece > 0 ? kMin : MetadataPieceSize;
  }
  std::int64_t size = 0;
  if (__builtin_sub_overflow(TotalSize, offset, &size)) return TotalSize < 0 ? kMin : MetadataPieceSize;
  // With a TotalSize of 40000, piece 1 gives 16384, piece 2 gives 7232 and piece 3 gives -9152;
  // zero or less means the piece starts at or past the end.
  return std::min(size, MetadataPieceSize);
}

}  // namespace torrent::peer_protocol
