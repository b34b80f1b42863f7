/*
 * Forwards lenient hex decoding to hexutility and makes independent copies of byte strings,
 * zero-padded on the right when asked.
 */
#include "common/bytes.h"

#include "common/hexutility/hex.h"

namespace ostrim::common {

std::vector<std::uint8_t> FromHex(std::string_view text) { return hexutility::FromHex(text); }

std::vector<std::uint8_t> Hex2Bytes(std::string_view text) { return hexutility::Hex2Bytes(text); }

std::optional<std::vector<std::uint8_t>> CopyBytes(
    const std::optional<std::vector<std::uint8_t>>& b) {
  return b;
}

std::vector<std::uint8_t> CopyBytes(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

std::vector<std::uint8_t> RightPadBytes(std::vector<std::uint8_t> b, std::size_t l) {
  // Only ever grows: {1, 2} with l = 4 becomes {1, 2, 0, 0}, while three bytes with l = 2 stay
  // three.
  if (b.size() < l) b.resize(l, 0);
  return b;
}

std::vector<std::uint8_t> RightPadBytes(std::span<const std::uint8_t> b, std::size_t l) {
  std::vector<std::uint8_t> out(b.begin(), b.end());
  if (out.size() < l) out.resize(l, 0);
  return out;
}

}  // namespace ostrim::common
