/*
 * Runs the Keccak sponge over one state with a single cursor, pos_, which counts input bytes while
 * absorbing and output bytes once squeezing_ is set. Input is XORed into the state and permuted at
 * every full block; the first request for output pads, permutes and flips the phase. Only Reset
 * returns a hasher to absorbing.
 */
#include "crypto/cryptopool/keccak.h"

#include <bit>
#include <cstring>

namespace ostrim::crypto::cryptopool {

namespace {

// absorb and digest step in 8-byte lanes, so a block must end on a lane boundary; 136 bytes make
// 17 lanes.
static_assert(LegacyKeccak256::kRate % 8 == 0);

std::uint64_t load64le(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

const Error& errWriteAfterRead() {
  static const Error e = NewError("sha3: Write after Read");
  return e;
}

}  // namespace

void LegacyKeccak256::Reset() {
  std::memset(&state_, 0, sizeof state_);
  pos_ = 0;
  squeezing_ = false;
}

// Must not be called once squeezing has begun; Write checks that, this does not. From a fresh
// state, 203 bytes take one whole block, then 8 lanes, then 3 single bytes, leaving pos_ at 67.
void LegacyKeccak256::absorb(std::span<const std::uint8_t> data) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  // Lanes are little-endian: byte i of the block is byte i % 8 of lane i / 8.
  while (n > 0 && pos_ % 8 != 0) {
    state_.a[pos_ / 8] ^= static_cast<std::uint64_t>(*p++) << (8 * (pos_ % 8));
    --n;
    if (++pos_ == kRate) {
      sha3_permute(&state_);
      pos_ = 0;
    }
  }
  if (pos_ == 0) {
    while (n >= kRate) {
      for (std::size_t i = 0; i < kRate / 8; ++i) state_.a[i] ^= load64le(p + 8 * i);
      sha3_permute(&state_);
      p += kRate;
      n -= kRate;
    }
  }
  while (n >= 8) {
    state_.a[pos_ / 8] ^= load64le(p);
    p += 8;
    n -= 8;
    pos_ += 8;
    if (pos_ == kRate) {
      sha3_permute(&state_);
      pos_ = 0;
    }
  }
  // Fewer than 8 bytes remain and pos_ is on a lane boundary, so the block cannot fill here: pos_
  // ends at 135 at most, leaving room for the padding.
  for (; n > 0; --n) {
    state_.a[pos_ / 8] ^= static_cast<std::uint64_t>(*p++) << (8 * (pos_ % 8));
    ++pos_;
  }
}

void LegacyKeccak256::padAndPermute() {
  state_.a[pos_ / 8] ^= std::uint64_t{0x01} << (8 * (pos_ % 8));
  // With pos_ at 135 both padding bits fall in the same byte, and XOR merges them into 0x81.
  state_.a[(kRate - 1) / 8] ^= std::uint64_t{0x80} << (8 * ((kRate - 1) % 8));
  sha3_permute(&state_);
  pos_ = 0;
  squeezing_ = true;
}

void LegacyKeccak256::squeeze(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    // The next block is made only when a byte of it is wanted, so pos_ may rest at kRate between
    // calls.
    if (pos_ == kRate) {
      sha3_permute(&state_);
      pos_ = 0;
    }
    *out++ = static_cast<std::uint8_t>(state_.a[pos_ / 8] >> (8 * (pos_ % 8)));
    ++pos_;
    --n;
  }
}

void LegacyKeccak256::digest(std::span<std::uint8_t, kSize> out) {
  if (!squeezing_) padAndPermute();
  if (pos_ == 0) {
    for (std::size_t i = 0; i < kSize / 8; ++i) {
      std::uint64_t lane = state_.a[i];
      if constexpr (std::endian::native == std::endian::big) lane = __builtin_bswap64(lane);
      std::memcpy(out.data() + 8 * i, &lane, 8);
    }
    // Later output continues at byte 32; a second digest does not repeat the first.
    pos_ = kSize;
    return;
  }
  squeeze(out.data(), out.size());
}

Result<std::size_t> LegacyKeccak256::Write(std::span<const std::uint8_t> data) {
  // Absorbing after squeezing began would silently give a digest of nothing in particular.
  if (squeezing_) return std::unexpected(errWriteAfterRead());
  absorb(data);
  return data.size();
}

Result<std::size_t> LegacyKeccak256::Read(std::span<std::uint8_t> out) {
  // Even an empty out ends the input phase.
  if (!squeezing_) padAndPermute();
  squeeze(out.data(), out.size());
  return out.size();
}

std::vector<std::uint8_t> LegacyKeccak256::Sum(std::span<const std::uint8_t> prefix) const {
  // Padding and squeezing happen on the copy, so more input can still be written to the original.
  LegacyKeccak256 copy = *this;
  std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
  out.resize(prefix.size() + kSize);
  if (!copy.squeezing_) copy.padAndPermute();
  copy.squeeze(out.data() + prefix.size(), kSize);
  return out;
}

std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> data) {
  LegacyKeccak256 h;
  h.absorb(data);
  std::array<std::uint8_t, 32> out;
  h.digest(out);
  return out;
}

}  // namespace ostrim::crypto::cryptopool
