/*
 * Tests the library contexts that init creates, one shared and one per logical processor, and the
 * callbacks that turn library misuse into process exit. The death tests provoke the misuse in a
 * child process and match its exit status and error text. The last test covers the multiplication
 * adapter, which works in place on the caller's point.
 */
#include "secp256k1/context.h"

#include <gtest/gtest.h>

#include <set>

#include "secp256k1/callbacks.h"
#include "secp256k1/ext.h"

namespace ostrim::secp256k1 {
namespace {

TEST(Contexts, OnePerProcessorAndMadeOnce) {
  init();
  const secp256k1_context* shared = sharedContext().context;
  // A copy, not a reference, so that the comparison after the second init is against the earlier
  // pointers.
  const std::vector<secp256k1_context*> first = cpuContexts();
  init();
  EXPECT_EQ(sharedContext().context, shared);
  EXPECT_EQ(cpuContexts(), first);

  ASSERT_GE(logicalProcessorCount(), 1u);
  EXPECT_EQ(first.size(), logicalProcessorCount());
  std::set<const secp256k1_context*> distinct(first.begin(), first.end());
  distinct.insert(shared);
  // The extra one is the shared context: it must not double as a processor's context, and no two
  // processors may share one.
  EXPECT_EQ(distinct.size(), first.size() + 1);
}

// Misuse reported by the library ends the process through the installed callbacks, on every
// context.
TEST(ContextsDeathTest, IllegalArgumentIsFatal) {
  // In this style the child runs the test binary afresh up to the fatal statement instead of
  // continuing from a bare fork, which is risky once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A recovery id above 3 is misuse to the library (the wrapper checks it first).
  unsigned char sig[65] = {1};
  // The last of the 65 bytes is the recovery id; 4 is the smallest value out of range.
  sig[64] = 4;
  const unsigned char msg[32] = {1};
  unsigned char out[65];
  EXPECT_EXIT((void)secp256k1_ext_ecdsa_recover(sharedContext().context, out, sig, msg),
              ::testing::ExitedWithCode(2), "^illegal argument: recid");
  EXPECT_EXIT((void)secp256k1_ext_ecdsa_recover(cpuContexts().back(), out, sig, msg),
              ::testing::ExitedWithCode(2), "^illegal argument: recid");
  const unsigned char scalar[32] = {1};
  EXPECT_EXIT((void)secp256k1_ext_scalar_mul(sharedContext().context, nullptr, scalar),
              ::testing::ExitedWithCode(2), "^illegal argument: point != NULL\n$");
  unsigned char point[64] = {};
  EXPECT_EXIT((void)secp256k1_ext_scalar_mul(sharedContext().context, point, nullptr),
              ::testing::ExitedWithCode(2), "^illegal argument: scalar != NULL\n$");
}

TEST(ContextsDeathTest, InternalErrorIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(internalErrorCallback("broken invariant", nullptr), ::testing::ExitedWithCode(2),
              "^internal error: broken invariant\n$");
}

// The point is written back only when the multiplication succeeds.
TEST(ScalarMulAdapter, LeavesThePointOnFailure) {
  const secp256k1_context* ctx = sharedContext().context;
  unsigned char point[64] = {};
  // The curve is y^2 = x^3 + 7, and here 49 is not 7.
  point[63] = 7;  // (0, 7) is not on the curve
  unsigned char original[64];
  std::copy(std::begin(point), std::end(point), original);
  unsigned char two[32] = {};
  two[31] = 2;
  EXPECT_EQ(secp256k1_ext_scalar_mul(ctx, point, two), 0);
  EXPECT_TRUE(std::equal(std::begin(point), std::end(point), original));

  // The generator with a zero scalar.
  const unsigned char g[64] = {
      0x79, 0xBE, 0x66, 0x7E, 0xF9, 0xDC, 0xBB, 0xAC, 0x55, 0xA0, 0x62, 0x95, 0xCE, 0x87, 0x0B,
      0x07, 0x02, 0x9B, 0xFC, 0xDB, 0x2D, 0xCE, 0x28, 0xD9, 0x59, 0xF2, 0x81, 0x5B, 0x16, 0xF8,
      0x17, 0x98, 0x48, 0x3A, 0xDA, 0x77, 0x26, 0xA3, 0xC4, 0x65, 0x5D, 0xA4, 0xFB, 0xFC, 0x0E,
      0x11, 0x08, 0xA8, 0xFD, 0x17, 0xB4, 0x48, 0xA6, 0x85, 0x54, 0x19, 0x9C, 0x47, 0xD0, 0x8F,
      0xFB, 0x10, 0xD4, 0xB8};
  // With a valid point in place, the next failure can come only from the scalar.
  std::copy(std::begin(g), std::end(g), point);
  const unsigned char zero[32] = {};
  EXPECT_EQ(secp256k1_ext_scalar_mul(ctx, point, zero), 0);
  EXPECT_TRUE(std::equal(std::begin(point), std::end(point), g));
  unsigned char one[32] = {};
  one[31] = 1;
  // The counter-check: the same point with scalar 1 succeeds, and since 1 * G = G the bytes
  // written back equal the input.
  EXPECT_EQ(secp256k1_ext_scalar_mul(ctx, point, one), 1);
  EXPECT_TRUE(std::equal(std::begin(point), std::end(point), g));
}

}  // namespace
}  // namespace ostrim::secp256k1
