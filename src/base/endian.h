/*
 * Loads and stores go through memcpy, so the pointer needs no alignment but must cover eight
 * bytes, and a byte swap is compiled in only where the host's order differs from the stated one.
 */
#pragma once
// Fixed-width integers to and from bytes in a stated byte order, whatever the host's.

#include <bit>
#include <cstdint>
#include <cstring>

namespace ostrim {

inline std::uint64_t loadLE64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

inline void storeLE64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  std::memcpy(p, &v, 8);
}

inline std::uint64_t loadBE64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  // On a little-endian host seven 00 bytes and a 01 load as 1 << 56; the swap makes that 1.
  if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
  return v;
}

inline void storeBE64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
  std::memcpy(p, &v, 8);
}

}  // namespace ostrim
