/*
 * Builds the checksum display form of an address and converts between addresses, hashes, hex text
 * and raw bytes.
 */
#include "common/address.h"

#include "common/hexutility/hex.h"
#include "crypto/cryptopool/pools.h"

namespace ostrim::common {

std::string Address::Hex() const {
  std::string out = fixed_detail::hexText(bytes_);
  std::array<std::uint8_t, 32> digest;
  {
    crypto::cryptopool::KeccakHandle h = crypto::cryptopool::GetLegacyKeccak256();
    // The digest covers the 40 digits as ASCII characters, without "0x", and not the 20 raw bytes.
    h->absorb(std::span(reinterpret_cast<const std::uint8_t*>(out.data()) + 2, 40));
    h->digest(digest);
  }
  for (std::size_t i = 0; i < 40; ++i) {
    char& c = out[2 + i];
    if (c < 'a') continue;  // decimal digits have no case
    // Digit i is paired with digest nibble i, high half first: i = 5 takes the low half of
    // digest[2].
    const std::uint8_t nibble = i % 2 == 0 ? digest[i / 2] >> 4 : digest[i / 2] & 0xf;
    if (nibble >= 8) c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

common::Hash Address::Hash() const {
  common::Hash h;
  h.SetBytes(bytes_);
  return h;
}

Error Address::Scan(const ScanSource& src) { return fixed_detail::scan("Address", src, bytes_); }

Address HexToAddress(std::string_view text) { return BytesToAddress(hexutility::FromHex(text)); }

Address BytesToAddress(std::span<const std::uint8_t> b) {
  Address a;
  a.SetBytes(b);
  return a;
}

}  // namespace ostrim::common
