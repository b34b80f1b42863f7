#pragma once
// BLAKE2b (RFC 7693): the streaming hash with a digest of 1 to 64 bytes and an optional key of up
// to 64 bytes, and the compression function F with a caller-chosen round count, as the BLAKE2F
// precompile needs it. The streaming hash always runs 12 rounds.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "crypto/primitives/hash.h"

namespace ostrim::crypto::blake2b {

inline constexpr int BlockSize = 128;
inline constexpr int Size = 64;
inline constexpr int Size384 = 48;
inline constexpr int Size256 = 32;

// "blake2b: invalid hash size" and "blake2b: invalid key size": the same value on every failure.
const Error& errHashSize();
const Error& errKeySize();

class digest final : public primitives::Hash {
  struct Token {};

 public:
  // Made only by newDigest, which checks the size and key.
  explicit digest(Token) {}

  std::size_t Write(std::span<const std::uint8_t> p) override;
  std::vector<std::uint8_t> Sum(std::vector<std::uint8_t> b) const override;
  void Reset() override;
  int Size() const override { return static_cast<int>(size_); }
  int BlockSize() const override { return blake2b::BlockSize; }

  // The 213-byte saved state; a keyed digest cannot be saved.
  Result<std::vector<std::uint8_t>> MarshalBinary() const;
  // Restores a saved state, leaving the key as it is; a failure leaves the digest unchanged.
  Error UnmarshalBinary(std::span<const std::uint8_t> state);

 private:
  friend Result<std::unique_ptr<digest>> newDigest(int hashSize, std::span<const std::uint8_t> key);
  void finalize(std::span<std::uint8_t, 64> out) const;

  std::array<std::uint64_t, 8> h_{};
  std::array<std::uint64_t, 2> c_{};
  std::int64_t size_ = 0;
  std::array<std::uint8_t, 128> block_{};
  std::int64_t offset_ = 0;
  std::array<std::uint8_t, 128> key_{};
  std::int64_t keyLen_ = 0;
};

// A fresh digest of hashSize bytes (1 to 64, checked first) under key (at most 64 bytes).
Result<std::unique_ptr<digest>> newDigest(int hashSize, std::span<const std::uint8_t> key);

// F on h with the 16 message words m, the byte counter c0 (low) and c1 (high), the last-block
// flag word and any round count; runs the fastest form this processor offers.
void f(std::array<std::uint64_t, 8>& h, const std::array<std::uint64_t, 16>& m, std::uint64_t c0,
       std::uint64_t c1, std::uint64_t flag, std::uint64_t rounds);

// Compresses whole 128-byte blocks into h with 12 rounds each, advancing the counter c.
void hashBlocks(std::array<std::uint64_t, 8>& h, std::array<std::uint64_t, 2>& c,
                std::uint64_t flag, std::span<const std::uint8_t> blocks);

// The vector forms of F this processor can run, best first, ending with the portable form; for
// tests and benchmarks that compare them.
struct CompressForm {
  const char* name;
  void (*fn)(std::uint64_t* h, const std::uint64_t* m, std::uint64_t c0, std::uint64_t c1,
             std::uint64_t flag, std::uint64_t rounds);
  bool available;
};
std::span<const CompressForm> compressForms();

// Copies the processor flags and registers the BLAKE2b-256, -384 and -512 constructors;
// idempotent. Runs after cpu::init.
void init();

}  // namespace ostrim::crypto::blake2b
