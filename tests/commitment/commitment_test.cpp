/*
 * Recomputes two well-known Keccak-256 digests and compares them with the stored constants, in
 * both the hash form and the array form.
 */
#include "commitment/commitment.h"

#include <gtest/gtest.h>

#include "crypto/keccak.h"

namespace ostrim::commitment {
namespace {

TEST(Commitment, EmptyHashesAreTheDigestsTheyName) {
  init();
  // 0x80 is the RLP encoding of an empty string. The root hash is taken over that one byte, the
  // code hash over no bytes at all.
  const std::vector<std::uint8_t> emptyRlpString{0x80};
  const std::vector<std::uint8_t> nothing;
  EXPECT_EQ(EmptyRootHash(), crypto::Keccak256(emptyRlpString));
  EXPECT_EQ(EmptyCodeHash(), crypto::Keccak256(nothing));
  EXPECT_TRUE(std::equal(EmptyRootHashArray().begin(), EmptyRootHashArray().end(),
                         EmptyRootHash().begin(), EmptyRootHash().end()));
  EXPECT_TRUE(std::equal(EmptyCodeHashArray().begin(), EmptyCodeHashArray().end(),
                         EmptyCodeHash().begin(), EmptyCodeHash().end()));
}

}  // namespace
}  // namespace ostrim::commitment
