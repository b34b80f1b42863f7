#include "cli/tabwriter.h"

#include <gtest/gtest.h>

namespace ostrim::cli {
namespace {

TEST(AlignColumnsTest, Layouts) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"no tabs pass through", "a\nbc\n", "a\nbc\n"},
      {"column is widest cell plus two", "   ab\tx\n   abcd\ty\n", "   ab    x\n   abcd  y\n"},
      // The cell before the tab is padded even when nothing follows it.
      {"empty last cell still pads", "   long name\tu\n   s\t\n", "   long name  u\n   s          \n"},
      // A line without a tab ends the run of lines aligned together.
      {"runs are separate", "a\tx\nHEAD:\nabcdef\ty\n", "a  x\nHEAD:\nabcdef  y\n"},
      {"empty line ends a run", "a\tx\n\nabcdef\ty\n", "a  x\n\nabcdef  y\n"},
      // Widths count runes, not bytes.
      {"runes", "\xc3\xa9\tx\nab\ty\n", "\xc3\xa9   x\nab  y\n"},
      {"second column", "a\tb\tc\naa\tbbb\tc\n", "a   b    c\naa  bbb  c\n"},
      {"no final newline", "a\tx", "a  x"},
  };
  for (const Case& c : cases) EXPECT_EQ(alignColumns(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace ostrim::cli
