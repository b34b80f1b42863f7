#pragma once
// Pieces of the discovery v4 wire format that other packages share: the 64-byte public-key form
// and the room reserved for a packet's head.

#include <array>
#include <cstddef>
#include <cstdint>

#include "crypto/ecdsa_key.h"

namespace ostrim::p2p::discover::v4wire {

inline constexpr std::size_t macSize = 32;
inline constexpr std::size_t sigSize = 65;
inline constexpr std::size_t headSize = macSize + sigSize;

// A packet's head, hash then signature, before it is filled in.
inline constexpr std::array<std::uint8_t, headSize> packetHeadSpace{};

// A public key as X || Y, each coordinate 32 bytes big-endian.
using PubkeyEncoded = std::array<std::uint8_t, 64>;

// The key's coordinates right-aligned in their halves; bits above 256 are dropped.
PubkeyEncoded EncodePubkey(const crypto::PublicKey& key);

}  // namespace ostrim::p2p::discover::v4wire
