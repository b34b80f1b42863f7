/*
 * Lays out a public key's coordinates as two fixed 32-byte halves, X before Y.
 */
#include "p2p/discover/v4wire/v4wire.h"

#include <algorithm>
#include <span>
#include <vector>

namespace ostrim::p2p::discover::v4wire {

namespace {

void putCoordinate(const math::BigInt& v, std::span<std::uint8_t, 32> out) {
  const std::vector<std::uint8_t> b = v.Bytes();
  // Keeps the low-order bytes: a 31-byte value starts at out[1] and leaves out[0] untouched, so
  // the caller must pass zeroed space.
  const std::size_t n = std::min<std::size_t>(b.size(), out.size());
  std::copy(b.end() - static_cast<std::ptrdiff_t>(n), b.end(),
            out.end() - static_cast<std::ptrdiff_t>(n));
}

}  // namespace

PubkeyEncoded EncodePubkey(const crypto::PublicKey& key) {
  PubkeyEncoded e{};
  putCoordinate(key.X, std::span<std::uint8_t, 32>(e.data(), 32));
  putCoordinate(key.Y, std::span<std::uint8_t, 32>(e.data() + 32, 32));
  return e;
}

}  // namespace ostrim::p2p::discover::v4wire
