/*
 * Converts the 8-byte nonce to and from a 64-bit number and its hex text, with the most
 * significant byte first.
 */
#include "types/block_nonce.h"

#include "common/hexutility/bytes.h"
#include "common/hexutility/hex.h"

namespace ostrim::types {

std::uint64_t BlockNonce::Uint64() const {
  std::uint64_t v = 0;
  for (const std::uint8_t b : bytes_) v = (v << 8) | b;
  return v;
}

std::string BlockNonce::MarshalText() const {
  return hexutility::Bytes(std::span<const std::uint8_t>(bytes_)).MarshalText();
}

Error BlockNonce::UnmarshalText(std::string_view text) {
  return hexutility::UnmarshalFixedText("BlockNonce", text, bytes_);
}

BlockNonce EncodeNonce(std::uint64_t i) {
  std::array<std::uint8_t, BlockNonce::kLength> b{};
  // Byte k counted from the low end goes to position 7 - k, so i = 1 sets only b[7], and Uint64
  // reads 1 back.
  for (std::size_t k = 0; k < b.size(); ++k) b[b.size() - 1 - k] = static_cast<std::uint8_t>(i >> (8 * k));
  return BlockNonce(b);
}

}  // namespace ostrim::types
