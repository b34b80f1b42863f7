#include "cli/flag_set.h"

#include <gtest/gtest.h>

namespace ostrim::cli {
namespace {

std::vector<Flag> testFlags() {
  return {
      StringFlag{.name = "output",
                 .aliases = {"o"},
                 .value = "text",
                 .validate = [](std::string_view v) -> Error {
                   if (v == "text" || v == "json") return {};
                   return NewError("bad format");
                 }},
      StringFlag{.name = "debug.addr", .aliases = {"da"}, .value = "localhost:6060"},
      BoolFlag{.name = "help", .aliases = {"h"}},
  };
}

TEST(FlagSetTest, Parse) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty: success
    std::string output;
    std::string addr;
    bool help;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {{}, "", "text", "localhost:6060", false, {}},
      {{"-o", "json"}, "", "json", "localhost:6060", false, {}},
      {{"--output", "json"}, "", "json", "localhost:6060", false, {}},
      {{"-o=json"}, "", "json", "localhost:6060", false, {}},
      {{"--output=json", "--da=h:1"}, "", "json", "h:1", false, {}},
      {{"-da", "h:1"}, "", "text", "h:1", false, {}},
      // The last of repeated flags wins.
      {{"-o", "json", "--output", "text"}, "", "text", "localhost:6060", false, {}},
      {{"--da", "a:1", "--debug.addr", "b:2"}, "", "text", "b:2", false, {}},
      // Parsing stops at the first positional argument.
      {{"x", "-o", "json"}, "", "text", "localhost:6060", false, {"x", "-o", "json"}},
      {{"-o", "json", "x", "-h"}, "", "json", "localhost:6060", false, {"x", "-h"}},
      {{"--", "-o", "json"}, "", "text", "localhost:6060", false, {"-o", "json"}},
      {{"-", "-h"}, "", "text", "localhost:6060", false, {"-", "-h"}},
      // A string flag takes the next argument whatever it looks like.
      {{"--da", "-h"}, "", "text", "-h", false, {}},
      {{"--da="}, "", "text", "", false, {}},
      {{"-h"}, "", "text", "localhost:6060", true, {}},
      {{"--help=true"}, "", "text", "localhost:6060", true, {}},
      {{"-h=F"}, "", "text", "localhost:6060", false, {}},
      {{"-h", "false"}, "", "text", "localhost:6060", true, {"false"}},
      {{"-h=yes"}, R"(invalid boolean value "yes" for -h: parse error)", "", "", false, {}},
      {{"--bogus"}, "flag provided but not defined: -bogus", "", "", false, {}},
      {{"-o"}, "flag needs an argument: -o", "", "", false, {}},
      {{"--output"}, "flag needs an argument: -output", "", "", false, {}},
      {{"---o"}, "bad flag syntax: ---o", "", "", false, {}},
      {{"-=x"}, "bad flag syntax: -=x", "", "", false, {}},
      {{"-o", "xml"}, R"(invalid value "xml" for flag -o: bad format)", "", "", false, {}},
      {{"--output=JSON"}, R"(invalid value "JSON" for flag -output: bad format)", "", "", false, {}},
  };
  const std::vector<Flag> flags = testFlags();
  for (const Case& c : cases) {
    FlagSet set(flags);
    const Error err = set.parse(c.args);
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    if (!c.err.empty()) {
      ASSERT_TRUE(err) << label;
      EXPECT_EQ(err.message(), c.err) << label;
      continue;
    }
    ASSERT_FALSE(err) << label << err.message();
    EXPECT_EQ(set.stringValue("output"), c.output) << label;
    EXPECT_EQ(set.stringValue("da"), c.addr) << label;
    EXPECT_EQ(set.boolValue("h"), c.help) << label;
    EXPECT_EQ(set.args(), c.rest) << label;
  }
}

TEST(FlagSetTest, UndefinedNamesAndIsSet) {
  const std::vector<Flag> flags = testFlags();
  FlagSet set(flags);
  ASSERT_FALSE(set.parse({"--da", "x:1"}));
  EXPECT_FALSE(set.stringValue("verbosity").has_value());
  EXPECT_FALSE(set.boolValue("log.json").has_value());
  EXPECT_TRUE(set.isSet("debug.addr"));
  EXPECT_FALSE(set.isSet("output"));
}

TEST(FlagSetTest, ErrorKeepsTheArgumentsAfterTheFailure) {
  const std::vector<Flag> flags = testFlags();
  FlagSet set(flags);
  EXPECT_TRUE(set.parse({"--bogus", "downloader", "x"}));
  EXPECT_EQ(set.args(), (std::vector<std::string>{"downloader", "x"}));
}

}  // namespace
}  // namespace ostrim::cli
