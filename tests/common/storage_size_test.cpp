/*
 * Checks the text forms of byte counts, spaced and unspaced, and the quoted JSON form.
 */
#include "common/storage_size.h"

#include <gtest/gtest.h>

namespace ostrim::common {
namespace {

TEST(StorageSize, Table) {
  struct Case {
    double in;
    const char* text;
    const char* terminal;
  };
  // A unit applies strictly above its size: 1048576 still prints as 1024.00 KiB, and one byte more
  // gives 1.00 MiB. Negative values stay in bytes.
  const Case cases[] = {
      {0, "0.00 B", "0.00B"},
      {-5, "-5.00 B", "-5.00B"},
      {1024, "1024.00 B", "1024.00B"},
      {1536, "1.50 KiB", "1.50KiB"},
      {1048576, "1024.00 KiB", "1024.00KiB"},
      {1048577, "1.00 MiB", "1.00MiB"},
      {3.5 * 1073741824.0, "3.50 GiB", "3.50GiB"},
      {2.0 * 1099511627776.0, "2.00 TiB", "2.00TiB"},
  };
  for (const auto& c : cases) {
    const StorageSize s{c.in};
    EXPECT_EQ(s.String(), c.text) << c.in;
    EXPECT_EQ(s.TerminalString(), c.terminal) << c.in;
  }
  EXPECT_EQ(StorageSize{1536}.MarshalJSON().value(), "\"1.50 KiB\"");
}

}  // namespace
}  // namespace ostrim::common
