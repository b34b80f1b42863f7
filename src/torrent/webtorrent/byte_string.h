#pragma once
// The JSON form of 20-byte values (info hashes, peer IDs, offer IDs) on WebSocket trackers: a
// string whose code points are the byte values 0 to 255, one character per byte.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent::webtorrent {

// The UTF-8 text whose characters are the given bytes.
std::string encodeJsonByteString(std::span<const std::uint8_t> b);
// One byte per character; "rune out of bounds: %v" on the first character above U+00FF.
ostrim::Result<std::vector<std::uint8_t>> decodeJsonByteString(std::string_view s);
// decodeJsonByteString, then exactly 20 bytes, else "string decoded to %v bytes".
ostrim::Result<infohash::T> jsonStringToInfoHash(std::string_view s);

}  // namespace torrent::webtorrent
