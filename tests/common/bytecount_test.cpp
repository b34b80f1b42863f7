/*
 * Checks the short, rounded text of byte counts at the unit boundaries, with steps of 1024.
 */
#include "common/bytecount.h"

#include <gtest/gtest.h>

#include <limits>

namespace ostrim::common {
namespace {

TEST(ByteCount, Table) {
  struct Case {
    std::uint64_t in;
    const char* want;
  };
  // The unit is chosen before rounding: 1048575 is below 1 MB, so it stays in KB and rounds up to
  // "1024.0KB". In the same way the largest value is just under 16 * 2^60 and prints as "16.0EB".
  const Case cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1.0KB"},
      {1280, "1.2KB"},  // 1.25 exactly: the half goes to the even digit
      {1536, "1.5KB"},
      {1048575, "1024.0KB"},
      {1048576, "1.0MB"},
      {318093812736, "296.2GB"},
      {std::uint64_t{1} << 60, "1.0EB"},
      {std::numeric_limits<std::uint64_t>::max(), "16.0EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteCount(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace ostrim::common
