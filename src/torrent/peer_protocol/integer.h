#pragma once
// The 32-bit big-endian integers of the peer wire.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "torrent/io/io.h"

namespace torrent::peer_protocol {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

using Integer = std::uint32_t;

// Reads exactly 4 bytes. The read error comes back unchanged: io::ErrEOF when the stream ended
// before the first byte, io::ErrUnexpectedEOF when it ended inside.
Result<Integer> ReadInteger(io::Reader& r);
// Exactly 4 bytes, else "expected 4 bytes".
Result<Integer> UnmarshalInteger(std::span<const std::uint8_t> b);

inline void putInteger(std::uint8_t* p, Integer v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

inline Integer getInteger(const std::uint8_t* p) {
  return static_cast<Integer>(p[0]) << 24 | static_cast<Integer>(p[1]) << 16 |
         static_cast<Integer>(p[2]) << 8 | static_cast<Integer>(p[3]);
}

inline void appendInteger(std::vector<std::uint8_t>& out, Integer v) {
  std::uint8_t b[4];
  putInteger(b, v);
  out.insert(out.end(), b, b + 4);
}

}  // namespace torrent::peer_protocol
