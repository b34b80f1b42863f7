#pragma once
// Base32 (RFC 4648, standard alphabet, '=' padding) as Go's encoding/base32 decodes it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace torrent::base32 {

// Decodes src into dst (which must hold DecodedLen(src.size()) bytes). Line breaks are ignored;
// a bad character or bad padding fails with "illegal base32 data at input byte N".
ostrim::Result<std::size_t> Decode(std::span<std::uint8_t> dst, std::string_view src);
std::size_t DecodedLen(std::size_t n);
std::string Encode(std::span<const std::uint8_t> src);

}  // namespace torrent::base32
