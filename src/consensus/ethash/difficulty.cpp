#include "consensus/ethash/difficulty.h"

#include "consensus/ethash/consensus.h"
#include "params/protocol_params.h"
#include "types/constants.h"

namespace ostrim::consensus::ethash {

math::BigInt DifficultyCalculator::operator()(std::uint64_t time, std::uint64_t parentTime,
                                              const math::BigInt& parentDifficulty,
                                              std::uint64_t parentNumber,
                                              const common::Hash& parentUncleHash) const {
  // The adjustment: (1 or 2, as the parent has uncles) - (time - parentTime) / 9, at least -99.
  // The division is Euclidean, so a block dated before its parent counts one step further down.
  math::BigInt x = math::BigInt::FromUint64(time) - math::BigInt::FromUint64(parentTime);
  x = x.Div(big9());
  x = (parentUncleHash == types::EmptyUncleListHash() ? big1() : big2()) - x;
  if (x < bigMinus99()) x = bigMinus99();

  // parentDifficulty + parentDifficulty / 2048 * adjustment, at least the minimum difficulty.
  const math::BigInt y = parentDifficulty.Div(params::DifficultyBoundDivisor());
  x = parentDifficulty + y * x;
  if (x < params::MinimumDifficulty()) x = params::MinimumDifficulty();

  // The bomb: 2^(periods - 2) once the delayed block number has passed two periods.
  const std::uint64_t fakeBlockNumber =
      parentNumber >= bombDelayFromParent_ ? parentNumber - bombDelayFromParent_ : 0;
  const std::uint64_t periods = fakeBlockNumber / expDiffPeriod().Uint64();
  if (periods > 1) x += big1().Lsh(periods - 2);
  return x;
}

}  // namespace ostrim::consensus::ethash
