/*
 * Absorbs the parts in order into one pooled hasher, so how the input is split does not change the
 * digest.
 */
#include "crypto/keccak.h"

namespace ostrim::crypto {

namespace keccak_detail {

void digestOf(std::span<const std::span<const std::uint8_t>> parts, std::span<std::uint8_t, 32> out) {
  cryptopool::KeccakHandle h = cryptopool::NewLegacyKeccak256();
  for (const std::span<const std::uint8_t> part : parts) h->absorb(part);
  h->digest(out);
}

}  // namespace keccak_detail

}  // namespace ostrim::crypto
