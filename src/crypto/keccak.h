#pragma once
// Keccak-256 digests through the pooled hashers.

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <vector>

#include "common/hash.h"
#include "crypto/cryptopool/pools.h"

namespace ostrim::crypto {

using KeccakState = cryptopool::KeccakState;

template <class T>
concept ByteInput = std::convertible_to<const T&, std::span<const std::uint8_t>>;

namespace keccak_detail {
void digestOf(std::span<const std::span<const std::uint8_t>> parts, std::span<std::uint8_t, 32> out);
}

// Keccak-256 of the concatenation of the inputs, in order, as a new 32-byte vector.
template <ByteInput... In>
std::vector<std::uint8_t> Keccak256(const In&... in) {
  const std::array<std::span<const std::uint8_t>, sizeof...(In)> parts{
      std::span<const std::uint8_t>(in)...};
  std::vector<std::uint8_t> out(32);
  keccak_detail::digestOf(parts, std::span<std::uint8_t, 32>(out.data(), 32));
  return out;
}

// The same digest as a Hash.
template <ByteInput... In>
common::Hash Keccak256Hash(const In&... in) {
  const std::array<std::span<const std::uint8_t>, sizeof...(In)> parts{
      std::span<const std::uint8_t>(in)...};
  common::Hash out;
  keccak_detail::digestOf(parts, std::span<std::uint8_t, 32>(out.data(), 32));
  return out;
}

}  // namespace ostrim::crypto
