/*
 * Checks UTF-8 decoding, encoding and counting, with stress on malformed input, where one bad byte
 * is consumed at a time.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace ostrim::utf8 {
namespace {

TEST(Utf8, DecodesAsGoRangesOverAString) {
  struct Case {
    std::string in;
    std::uint32_t rune;
    std::size_t size;
  } cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x98\xBA", 0x263A, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xEF\xBF\xBD", RuneError, 3},  // a real U+FFFD is three bytes
      {"\xC0\x80", RuneError, 1},       // overlong
      {"\xE0\x80\x80", RuneError, 1},   // overlong
      {"\xED\xA0\x80", RuneError, 1},   // surrogate
      {"\xF4\x90\x80\x80", RuneError, 1},  // above U+10FFFF
      {"\xE2\x98", RuneError, 1},       // cut short
      {"\x80", RuneError, 1},
      {"\xFF", RuneError, 1},
  };
  for (const auto& c : cases) {
    const auto [rune, size] = DecodeRune(c.in, 0);
    EXPECT_EQ(rune, c.rune) << testing::PrintToString(c.in);
    EXPECT_EQ(size, c.size) << testing::PrintToString(c.in);
    // A real U+FFFD also decodes to RuneError, so the size must be checked too: size 1 means
    // malformed and a length of 0.
    EXPECT_EQ(SequenceLength(c.in, 0), c.rune == RuneError && c.size == 1 ? 0u : c.size);
  }
}

TEST(Utf8, AppendsAndCounts) {
  std::string out;
  // The surrogate 0xD800 and the too large 0x110000 are each written as U+FFFD.
  for (std::uint32_t r : {0x41u, 0xE9u, 0x263Au, 0x1F600u, 0xD800u, 0x110000u}) AppendRune(out, r);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(RuneCount(out), 6u);
  // The cut-short sequence counts once for each of its two bytes, so the total is four.
  EXPECT_EQ(RuneCount("a\xFF\xE2\x98"), 4u);
}

}  // namespace
}  // namespace ostrim::utf8
