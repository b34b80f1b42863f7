/*
 * Gets four bytes from a stream or checks that a span holds exactly four, because getInteger reads
 * p[0] to p[3] without knowing the length.
 */
#include "torrent/peer_protocol/integer.h"

namespace torrent::peer_protocol {

Result<Integer> ReadInteger(io::Reader& r) {
  std::uint8_t b[4];
  if (io::IoResult res = io::ReadFull(r, b); res.err) return std::unexpected(res.err);
  return getInteger(b);
}

Result<Integer> UnmarshalInteger(std::span<const std::uint8_t> b) {
  if (b.size() != 4) {
    static const Error err = ostrim::NewError("expected 4 bytes");
    return std::unexpected(err);
  }
  return getInteger(b.data());
}

}  // namespace torrent::peer_protocol
