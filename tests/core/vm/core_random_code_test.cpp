// Hostile code: random programs on every fork's table end with a result or an error value; no
// crash, no overrun (the sanitizers watch), no frame left open.

#include <gtest/gtest.h>

#include <random>

#include "core_rig.h"

namespace ostrim::vm::testing {
namespace {

// Mostly real instructions with small operands, so programs get past the first few steps and
// reach memory, storage, jumps and calls, including calls back into themselves.
std::vector<std::uint8_t> randomProgram(std::mt19937& rng) {
  std::vector<std::uint8_t> code;
  const std::size_t n = 1 + rng() % 120;
  while (code.size() < n) {
    switch (rng() % 6) {
      case 0:  // a small push
        code.push_back(0x60);
        code.push_back(static_cast<std::uint8_t>(rng() % 70));
        break;
      case 1:  // a push of any width with random bytes
      {
        const unsigned w = 1 + rng() % 32;
        code.push_back(static_cast<std::uint8_t>(0x5f + w));
        for (unsigned i = 0; i < w; ++i) code.push_back(static_cast<std::uint8_t>(rng()));
        break;
      }
      case 2:  // a call to self or to 0xc0de with small areas
        for (const std::uint8_t b : {0x60, 0x20, 0x60, 0x00, 0x60, 0x20, 0x60, 0x00, 0x60, 0x00,
                                     0x30, 0x5a, 0xf1}) {
          code.push_back(b);
        }
        break;
      default:  // any byte
        code.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  return code;
}

TEST(RandomCode, EveryForkEndsEveryFrame) {
  std::mt19937 rng(20261217);
  int failures = 0, successes = 0;
  for (int fork = 0; fork <= static_cast<int>(Fork::Prague); ++fork) {
    for (int i = 0; i < 400; ++i) {
      Rig rig(static_cast<Fork>(fork), false);
      const std::vector<std::uint8_t> code = randomProgram(rng);
      std::vector<std::uint8_t> input(rng() % 64);
      for (auto& b : input) b = static_cast<std::uint8_t>(rng());
      const RunResult r = rig.Run(code, 100000, rng() % 4 == 0, input);
      (r.err ? failures : successes)++;
      ASSERT_EQ(rig.Evm().Interpreter().Depth(), 0);
      ASSERT_LE(rig.gasLeft, 100000u);
      ASSERT_NE(r.err, errStopToken());
    }
  }
  // Both outcomes occur, so the programs are neither all trivial nor all rejected at once.
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
}

}  // namespace
}  // namespace ostrim::vm::testing
