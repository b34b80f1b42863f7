/*
 * Checks that init may be called repeatedly and from several threads at once, that three hash
 * accessors give fixed digests, and that one of them refers to the same object in every thread.
 */
#include "types/constants.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ostrim::types {
namespace {

// The public Keccak-256 digests of 0x80, 0xc0 and of empty input.
TEST(ConstantsTest, StartUpHashes) {
  init();
  init();
  EXPECT_EQ(EmptyTrieRootHash().Hex(),
            "0x56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421");
  EXPECT_EQ(EmptyUncleListHash().Hex(),
            "0x1dcc4de8dec75d7aab85b567b6ccd41ad312451b948a7413f0a142fd40d49347");
  EXPECT_EQ(EmptyInputKeccak().Hex(),
            "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
}

TEST(ConstantsTest, SameObjectFromEveryThread) {
  std::vector<const common::Hash*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      init();
      seen[i] = &EmptyUncleListHash();
    });
  }
  // Each thread writes only its own slot, so no lock is needed, but the joins must come before the
  // slots are read.
  for (std::thread& t : threads) t.join();
  for (const common::Hash* p : seen) EXPECT_EQ(p, &EmptyUncleListHash());
}

}  // namespace
}  // namespace ostrim::types
