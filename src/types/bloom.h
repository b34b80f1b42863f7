#pragma once
// The 2048-bit log bloom filter of a block header: every log address and topic of a block sets
// three bits chosen from its Keccak-256, so a reader can rule a block out without its receipts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "common/math/bigint.h"

namespace ostrim::types {

inline constexpr std::size_t BloomByteLength = 256;
inline constexpr std::size_t BloomBitLength = 8 * BloomByteLength;

// Big-endian: byte 0 holds bits 2047..2040, byte 255 bits 7..0.
class Bloom {
 public:
  constexpr Bloom() = default;

  // Sets the three bits of d (an address or a topic).
  void Add(std::span<const std::uint8_t> d);
  // Whether all three bits of d are set; true may be a false positive, false is certain.
  bool Test(std::span<const std::uint8_t> d) const;
  // Copies d into the last d.size() bytes, leaving the bytes before them as they are. More than
  // 256 bytes is a programming error that ends the process.
  void SetBytes(std::span<const std::uint8_t> d);
  // The 256 bytes as an unsigned big-endian integer.
  math::BigInt Big() const;
  // A copy of the 256 bytes.
  std::vector<std::uint8_t> Bytes() const { return {bytes_.begin(), bytes_.end()}; }

  // "0x" and 512 lower-case digits.
  std::string MarshalText() const;
  // Exactly that form ("0x"/"0X", digits of either case); unchanged on error.
  Error UnmarshalText(std::string_view text);

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return BloomByteLength; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  std::span<const std::uint8_t, BloomByteLength> span() const { return bytes_; }

  static std::string_view goTypeName() { return "types.Bloom"; }
  friend bool operator==(const Bloom&, const Bloom&) = default;

 private:
  std::array<std::uint8_t, BloomByteLength> bytes_{};
};

// One bit of the filter: the byte that holds it and the mask within that byte.
struct BloomBit {
  std::size_t index;
  std::uint8_t mask;
  friend bool operator==(const BloomBit&, const BloomBit&) = default;
};

// The three bits of data. hashbuf (at least 6 bytes) is the caller's scratch: it receives the
// first hashbuf.size() bytes of the digest.
std::array<BloomBit, 3> bloomValues(std::span<const std::uint8_t> data,
                                    std::span<std::uint8_t> hashbuf);

}  // namespace ostrim::types
