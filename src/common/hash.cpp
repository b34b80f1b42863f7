/*
 * Links Hash with big integers, scan sources and hex text; text is first decoded to bytes, so both
 * builders share SetBytes's length handling.
 */
#include "common/hash.h"

#include "common/hexutility/hex.h"

namespace ostrim::common {

math::BigInt Hash::Big() const { return math::BigInt::FromBytes(bytes_); }

Error Hash::Scan(const ScanSource& src) { return fixed_detail::scan("Hash", src, bytes_); }

Hash HexToHash(std::string_view text) { return BytesToHash(hexutility::FromHex(text)); }

Hash BytesToHash(std::span<const std::uint8_t> b) {
  Hash h;
  h.SetBytes(b);
  return h;
}

}  // namespace ostrim::common
