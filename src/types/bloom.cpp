/*
 * Sets and tests bits in the 2048-bit log filter and converts it to other forms. Add and Test both
 * take their positions from bloomValues, so they agree on the bits for the same data.
 */
#include "types/bloom.h"

#include "base/fatal.h"
#include "common/hexutility/bytes.h"
#include "common/hexutility/hex.h"
#include "crypto/cryptopool/pools.h"

namespace ostrim::types {

std::array<BloomBit, 3> bloomValues(std::span<const std::uint8_t> data,
                                    std::span<std::uint8_t> hashbuf) {
  // Three bits take two digest bytes each.
  if (hashbuf.size() < 6) fatalf("bloom hash buffer of %d bytes, need 6", hashbuf.size());
  {
    crypto::cryptopool::KeccakHandle sha = crypto::cryptopool::NewLegacyKeccak256();
    sha->absorb(data);
    // Squeezing a fresh sponge cannot fail.
    (void)sha->Read(hashbuf);
  }
  std::array<BloomBit, 3> out{};
  for (std::size_t j = 0; j < 3; ++j) {
    const unsigned hi = hashbuf[2 * j];
    const unsigned lo = hashbuf[2 * j + 1];
    // Bytes 0x12 and 0x34 give 0x1234 & 0x7FF = 564, which is byte 255 - 70 = 185 with mask 1 <<
    // 4. The low three bits of lo equal bit % 8.
    const unsigned bit = ((hi << 8) | lo) & 0x7FF;
    out[j] = BloomBit{BloomByteLength - 1 - bit / 8, static_cast<std::uint8_t>(1u << (lo & 7))};
  }
  return out;
}

void Bloom::Add(std::span<const std::uint8_t> d) {
  std::uint8_t hashbuf[6];
  for (const BloomBit& b : bloomValues(d, hashbuf)) bytes_[b.index] |= b.mask;
}

bool Bloom::Test(std::span<const std::uint8_t> d) const {
  std::uint8_t hashbuf[6];
  for (const BloomBit& b : bloomValues(d, hashbuf)) {
    if ((bytes_[b.index] & b.mask) == 0) return false;
  }
  return true;
}

void Bloom::SetBytes(std::span<const std::uint8_t> d) {
  if (d.size() > BloomByteLength) fatalf("bloom bytes too big %d %d", BloomByteLength, d.size());
  // Aligned to the end, as for a big-endian number; a shorter d does not clear the leading bytes.
  std::copy(d.begin(), d.end(), bytes_.end() - static_cast<std::ptrdiff_t>(d.size()));
}

math::BigInt Bloom::Big() const { return math::BigInt::FromBytes(bytes_); }

std::string Bloom::MarshalText() const {
  return hexutility::Bytes(std::span<const std::uint8_t>(bytes_)).MarshalText();
}

Error Bloom::UnmarshalText(std::string_view text) {
  return hexutility::UnmarshalFixedText("Bloom", text, bytes_);
}

}  // namespace ostrim::types
