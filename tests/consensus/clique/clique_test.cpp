/*
 * Checks the vote nonces, the uncle hash and the two difficulties once the module is initialized.
 */
#include "consensus/clique/clique.h"

#include <gtest/gtest.h>

#include "types/constants.h"

namespace ostrim::consensus::clique {
namespace {

TEST(CliqueValues, VoteNoncesUncleHashAndDifficulties) {
  init();
  // A second init() must leave the values as they were, so callers may repeat it.
  init();
  EXPECT_EQ(NonceAuth(), std::vector<std::uint8_t>(8, 0xff));
  EXPECT_EQ(NonceDrop(), std::vector<std::uint8_t>(8, 0x00));
  EXPECT_EQ(cliqueUncleHash(), types::EmptyUncleListHash());
  EXPECT_EQ(cliqueUncleHash().Hex(),
            "0x1dcc4de8dec75d7aab85b567b6ccd41ad312451b948a7413f0a142fd40d49347");
  EXPECT_EQ(DiffInTurn(), math::BigInt(2));
  EXPECT_EQ(DiffNoTurn(), math::BigInt(1));
}

}  // namespace
}  // namespace ostrim::consensus::clique
