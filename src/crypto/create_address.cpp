#include "crypto/create_address.h"

#include "crypto/keccak.h"

namespace ostrim::crypto {

common::Address CreateAddress(const common::Address& sender, std::uint64_t nonce) {
  // The list's RLP is small and fixed in shape: a one-byte list header (payload 22 to 30
  // bytes), the 20-byte string, and the nonce as a minimal big-endian integer.
  std::array<std::uint8_t, 31> enc{};
  std::size_t n = 1;
  enc[n++] = 0x80 + 20;
  for (const std::uint8_t b : sender) enc[n++] = b;
  if (nonce == 0) {
    enc[n++] = 0x80;
  } else if (nonce < 0x80) {
    enc[n++] = static_cast<std::uint8_t>(nonce);
  } else {
    const int bytes = (64 - std::countl_zero(nonce) + 7) / 8;
    enc[n++] = static_cast<std::uint8_t>(0x80 + bytes);
    for (int i = bytes - 1; i >= 0; --i) enc[n++] = static_cast<std::uint8_t>(nonce >> (8 * i));
  }
  enc[0] = static_cast<std::uint8_t>(0xc0 + (n - 1));
  const common::Hash h = Keccak256Hash(std::span<const std::uint8_t>(enc.data(), n));
  return common::BytesToAddress(std::span<const std::uint8_t>(h.data() + 12, 20));
}

common::Address CreateAddress2(const common::Address& sender, const std::array<std::uint8_t, 32>& salt,
                               std::span<const std::uint8_t> initHash) {
  static constexpr std::array<std::uint8_t, 1> kPrefix{0xff};
  const common::Hash h = Keccak256Hash(kPrefix, sender.span(), salt, initHash);
  return common::BytesToAddress(std::span<const std::uint8_t>(h.data() + 12, 20));
}

}  // namespace ostrim::crypto
