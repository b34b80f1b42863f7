#pragma once
// Legacy Keccak-256 as Ethereum uses it: the Keccak-f[1600] sponge with rate 136, 32 bytes of
// output and the original padding byte 0x01 (not SHA3-256's 0x06). The permutation is Nettle's.

#include <nettle/sha3.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace ostrim::crypto::cryptopool {

// A streaming Keccak hasher as its users see it.
class KeccakState {
 public:
  virtual ~KeccakState() = default;
  virtual int BlockSize() const = 0;
  // Pads what was written (on the first call) and squeezes out.size() more bytes.
  virtual Result<std::size_t> Read(std::span<std::uint8_t> out) = 0;
  virtual void Reset() = 0;
  virtual int Size() const = 0;
  // prefix followed by the digest of what was written so far; the state is not changed.
  virtual std::vector<std::uint8_t> Sum(std::span<const std::uint8_t> prefix) const = 0;
  // Fails only once Read has begun squeezing.
  virtual Result<std::size_t> Write(std::span<const std::uint8_t> data) = 0;
};

class LegacyKeccak256 final : public KeccakState {
 public:
  static constexpr std::size_t kRate = 136;
  static constexpr std::size_t kSize = 32;

  LegacyKeccak256() { Reset(); }

  int BlockSize() const override { return static_cast<int>(kRate); }
  Result<std::size_t> Read(std::span<std::uint8_t> out) override;
  void Reset() override;
  int Size() const override { return static_cast<int>(kSize); }
  std::vector<std::uint8_t> Sum(std::span<const std::uint8_t> prefix) const override;
  Result<std::size_t> Write(std::span<const std::uint8_t> data) override;

  // The infallible forms used on hot paths: absorb input, and finish with the 32-byte digest.
  void absorb(std::span<const std::uint8_t> data);
  void digest(std::span<std::uint8_t, kSize> out);

 private:
  void padAndPermute();
  void squeeze(std::uint8_t* out, std::size_t n);

  sha3_state state_;
  std::size_t pos_ = 0;     // bytes absorbed into, or squeezed from, the current block
  bool squeezing_ = false;
};

// Keccak-256 of data in one call (no pool involved).
std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> data);

}  // namespace ostrim::crypto::cryptopool
