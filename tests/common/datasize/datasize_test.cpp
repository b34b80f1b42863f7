/*
 * Reads byte sizes such as "64MB" into a 64-bit count and writes them back. Parse is checked for
 * accepted texts and for exact refusals, String for its choice of unit, and UnmarshalText for
 * leaving its target alone on failure. Text written by String must read back through Parse as the
 * same size.
 */
#include "common/datasize/datasize.h"

#include <gtest/gtest.h>

namespace ostrim::common::datasize {
namespace {

TEST(Parse, AcceptsWholeNumbersWithBinaryUnits) {
  struct Case {
    const char* text;
    std::uint64_t want;
  };
  // Units are powers of 1024 in the short, the B and the iB spelling, with letter case ignored.
  // Blanks may surround the number and the unit, and leading zeros do not change the base. 15EB is
  // the largest whole number of EB that fits 64 bits.
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"7B", 7},
      {"7b", 7},
      {"1K", 1ULL << 10},
      {"1kb", 1ULL << 10},
      {"5KiB", 5ULL << 10},
      {"64MB", 64ULL << 20},
      {"64 mib", 64ULL << 20},
      {"1GB", 1ULL << 30},
      {"  1 GB\t", 1ULL << 30},
      {"12TB", 12ULL << 40},
      {"3P", 3ULL << 50},
      {"15EB", 15ULL << 60},
      {"0EB", 0},
      {"007MB", 7ULL << 20},
      {"18446744073709551615", UINT64_MAX},
  };
  for (const Case& c : cases) {
    Result<ByteSize> got = Parse(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(got->Bytes(), c.want) << c.text;
  }
}

TEST(Parse, RefusesWithTheTextAndTheReason) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Only digits are read as the number, so a sign means "no digits", and "1.5GB" is 1 followed by
  // the unknown unit ".5GB". Overflow can come from the digits alone or from the unit: 16EB is 16
  // * 2^60 = 2^64, one past the limit.
  const Case cases[] = {
      {"", R"(invalid byte size "": no digits)"},
      {"   ", R"(invalid byte size "   ": no digits)"},
      {"GB", R"(invalid byte size "GB": no digits)"},
      {"-1GB", R"(invalid byte size "-1GB": no digits)"},
      {"+1GB", R"(invalid byte size "+1GB": no digits)"},
      {"12XB", R"(invalid byte size "12XB": unknown unit "XB")"},
      {"1.5GB", R"(invalid byte size "1.5GB": unknown unit ".5GB")"},
      {"1 G B", R"(invalid byte size "1 G B": unknown unit "G B")"},
      {"1GBs", R"(invalid byte size "1GBs": unknown unit "GBs")"},
      {"16EB", R"(invalid byte size "16EB": larger than 64 bits)"},
      {"18446744073709551616", R"(invalid byte size "18446744073709551616": larger than 64 bits)"},
      {"99999999999999999999999999KB",
       R"(invalid byte size "99999999999999999999999999KB": larger than 64 bits)"},
  };
  for (const Case& c : cases) {
    Result<ByteSize> got = Parse(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(ByteSize, StringUsesTheLargestExactUnit) {
  struct Case {
    std::uint64_t bytes;
    const char* want;
  };
  // A unit is used only if it divides the size without remainder. 1536 bytes would be 1.5KB and
  // stays in bytes; 1536 * 1024 bytes would be 1.5MB and is written as 1536KB. This is what lets
  // the text read back exactly.
  const Case cases[] = {
      {0, "0B"},
      {1, "1B"},
      {1023, "1023B"},
      {1024, "1KB"},
      {1536, "1536B"},
      {1536ULL << 10, "1536KB"},
      {64ULL << 20, "64MB"},
      {12ULL << 40, "12TB"},
      {1ULL << 60, "1EB"},
      {UINT64_MAX, "18446744073709551615B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByteSize(c.bytes).String(), c.want) << c.bytes;
    // Every text reads back as the same size.
    EXPECT_EQ(Parse(ByteSize(c.bytes).String()).value(), ByteSize(c.bytes));
  }
}

TEST(ByteSize, UnmarshalTextLeavesTheSizeOnError) {
  ByteSize s(5);
  // UnmarshalText returns an Error, which is true on failure, so EXPECT_FALSE means the text was
  // accepted.
  EXPECT_FALSE(s.UnmarshalText("2GB"));
  EXPECT_EQ(s.Bytes(), 2ULL << 30);
  EXPECT_TRUE(s.UnmarshalText("2QB"));
  // Still the 2GB set before: the refused text changed nothing.
  EXPECT_EQ(s.Bytes(), 2ULL << 30);
}

}  // namespace
}  // namespace ostrim::common::datasize
