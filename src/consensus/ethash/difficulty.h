#pragma once
// Proof-of-work difficulty after Byzantium (EIP-100), with the difficulty bomb pushed back by a
// fork-specific number of blocks. Each calculator is made for one delay; they differ in nothing
// else.

#include <cstdint>

#include "common/hash.h"
#include "common/math/bigint.h"

namespace ostrim::consensus::ethash {

class DifficultyCalculator {
 public:
  // bombDelayFromParent: the bomb delay minus one, since the rule reads the parent's number.
  constexpr explicit DifficultyCalculator(std::uint64_t bombDelayFromParent)
      : bombDelayFromParent_(bombDelayFromParent) {}

  // The difficulty of a block made at `time` on a parent made at `parentTime` with
  // `parentDifficulty`, number `parentNumber` and uncle hash `parentUncleHash`. Never fails;
  // the parent's difficulty is not changed.
  math::BigInt operator()(std::uint64_t time, std::uint64_t parentTime,
                          const math::BigInt& parentDifficulty, std::uint64_t parentNumber,
                          const common::Hash& parentUncleHash) const;

  constexpr std::uint64_t bombDelayFromParent() const { return bombDelayFromParent_; }

 private:
  std::uint64_t bombDelayFromParent_;
};

constexpr DifficultyCalculator makeDifficultyCalculator(std::uint64_t bombDelayFromParent) {
  return DifficultyCalculator(bombDelayFromParent);
}

// EIP-5133: bomb delayed by 11400000 blocks.
inline constexpr DifficultyCalculator DifficultyGrayGlacier =
    makeDifficultyCalculator(11400000 - 1);
// EIP-4345: 10700000 blocks.
inline constexpr DifficultyCalculator DifficultyArrowGlacier =
    makeDifficultyCalculator(10700000 - 1);
// EIP-3554: 9700000 blocks.
inline constexpr DifficultyCalculator DifficultyLondon = makeDifficultyCalculator(9700000 - 1);
// EIP-2384: 9000000 blocks.
inline constexpr DifficultyCalculator DifficultyMuirGlacier = makeDifficultyCalculator(9000000 - 1);
// EIP-1234: 5000000 blocks.
inline constexpr DifficultyCalculator DifficultyConstantinople =
    makeDifficultyCalculator(5000000 - 1);
// EIP-649: 3000000 blocks.
inline constexpr DifficultyCalculator DifficultyByzantium = makeDifficultyCalculator(3000000 - 1);

}  // namespace ostrim::consensus::ethash
