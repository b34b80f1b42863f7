/*
 * Pins both directions between log levels and their text. One table turns level numbers into
 * names, including numbers that have no name, and the other parses text back into levels and
 * checks the exact message for text that is refused.
 */
#include "log/lvl.h"

#include <gtest/gtest.h>

namespace ostrim::log {
namespace {

TEST(LvlTest, NamesOfEveryLevelAndOfUnnamedOnes) {
  struct Case {
    std::int64_t v;
    const char* name;
    const char* capitals;
  } cases[] = {
      {0, "crit", "CRIT"}, {1, "eror", "EROR"},   {2, "warn", "WARN"},
      {3, "info", "INFO"}, {4, "dbug", "DBUG"},   {5, "trace", "TRACE"},
      {7, "lvl(7)", "LVL(7)"}, {-1, "lvl(-1)", "LVL(-1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(Lvl{c.v}), c.name);
    EXPECT_EQ(AlignedString(Lvl{c.v}), c.capitals);
    // One level goes through three verbs: %v and %s print the name and %d the number, so level 7
    // gives "lvl(7)|lvl(7)|7".
    EXPECT_EQ(Sprintf("%v|%s|%d", Lvl{c.v}, Lvl{c.v}, Lvl{c.v}),
              std::string(c.name) + "|" + c.name + "|" + std::to_string(c.v));
  }
}

TEST(LvlTest, FromString) {
  struct Case {
    const char* text;
    Lvl want;
  } ok[] = {
      {"crit", LvlCrit},  {"eror", LvlError}, {"error", LvlError}, {"warn", LvlWarn},
      {"info", LvlInfo},  {"dbug", LvlDebug}, {"debug", LvlDebug}, {"trace", LvlTrace},
      {"Warn", LvlWarn},  {"INFO", LvlInfo},  {"Error", LvlError}, {"TRACE", LvlTrace},
  };
  for (const Case& c : ok) {
    auto got = LvlFromString(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // The whole text must be a name: a longer word, a leading space or a bare number is refused, and
  // the error repeats the input unchanged.
  for (const char* bad : {"warning", "", "3", " info", "critical"}) {
    auto got = LvlFromString(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().message(), std::string("log: unknown level: ") + bad);
  }
}

}  // namespace
}  // namespace ostrim::log
