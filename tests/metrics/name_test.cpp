/*
 * Pins down how parseMetric splits a metric text into a name and labels, and the exact message it
 * gives for a text it refuses. Accepted and refused texts sit in two tables, and a loop parses
 * each row and compares the result with what the row expects. A last test calls validateIdent
 * directly, for an identifier holding a NUL byte, an empty one and a valid one.
 */
#include "metrics/name.h"

#include <gtest/gtest.h>

namespace ostrim::metrics {
namespace {

struct GoodCase {
  std::string_view text;
  std::string_view name;
  Labels labels;
};

TEST(ParseMetric, AcceptsNamesAndLabels) {
  // The rows show that a repeated label keeps its last value, and that a brace, comma or equals
  // sign inside quotes is plain value text. Spaces are accepted after the comma between labels.
  const GoodCase cases[] = {
      {"db_size", "db_size", {}},
      {"db_size{}", "db_size", {}},
      {R"(db_pgops{phase="cow"})", "db_pgops", {{"phase", "cow"}}},
      {"ns:sub.name_2", "ns:sub.name_2", {}},
      {R"(_x{a.b:c="v"})", "_x", {{"a.b:c", "v"}}},
      {R"(a{x="1", y="2"})", "a", {{"x", "1"}, {"y", "2"}}},
      {R"(a{x="1",   y="2"})", "a", {{"x", "1"}, {"y", "2"}}},
      {R"(a{x="1",y="2"})", "a", {{"x", "1"}, {"y", "2"}}},
      {R"(a{x="1",x="2"})", "a", {{"x", "2"}}},
      {R"(a{x=""})", "a", {{"x", ""}}},
      {R"(a{x="}"})", "a", {{"x", "}"}}},
      {R"(a{x="a=b,c"})", "a", {{"x", "a=b,c"}}},
      // An escaped quote is dropped; its backslash stays. An even run of backslashes escapes
      // nothing, so the quote after it ends the value.
      {R"(a{x="a\"b"})", "a", {{"x", R"(a\b)"}}},
      {R"(a{x="a\\"})", "a", {{"x", R"(a\\)"}}},
      {R"(a{x="a\\\"b"})", "a", {{"x", R"(a\\\b)"}}},
      {R"(a{x="\"\""})", "a", {{"x", R"(\\)"}}},
      {R"(a{x="a\n"})", "a", {{"x", R"(a\n)"}}},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.text);
    Result<ParsedMetric> got = parseMetric(c.text);
    // The assertion must come before got is dereferenced, since a failed parse holds an error and
    // no metric.
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->name, c.name);
    EXPECT_EQ(got->labels, c.labels);
  }
}

struct BadCase {
  std::string_view text;
  std::string_view message;
};

TEST(ParseMetric, RejectsMalformedTextsWithTheirMessages) {
  // A tail in a message is the unread rest of the text between the braces, printed with its quotes
  // escaped. For a{x="1" y="2"} the value ends at its second quote, so the tail is a space and
  // y="2".
  const BadCase cases[] = {
      {"", "metric cannot be empty"},
      {"1abc", R"(invalid identifier "1abc")"},
      {" a", R"(invalid identifier " a")"},
      {"a b", R"(invalid identifier "a b")"},
      {"a-b", R"(invalid identifier "a-b")"},
      {"\xc3\xa9t\xc3\xa9", R"(invalid identifier "été")"},
      {"a\n", R"(invalid identifier "a\n")"},
      {R"({x="1"})", R"(invalid identifier "")"},
      {R"(1a{x="1"})", R"(invalid identifier "1a")"},
      {R"(a{x="1")", R"(missing closing curly brace at the end of "a")"},
      {R"(a{x="1"}b)", R"(missing closing curly brace at the end of "a")"},
      {"a{x=1}", R"(missing starting `"` for "x" value; tail="1")"},
      {R"(a{x= "1"})", R"(missing starting `"` for "x" value; tail=" \"1\"")"},
      {R"(a{x="1" y="2"})", R"(missing `,` after "x" value; tail=" y=\"2\"")"},
      {R"(a{x="1";y="2"})", R"(missing `,` after "x" value; tail=";y=\"2\"")"},
      {R"(a{x="1",})", R"(missing `=` after "")"},
      {R"(a{x="1", })", R"(missing `=` after "")"},
      {"a{x}", R"(missing `=` after "x")"},
      {R"(a{x="1})", R"(missing trailing `"` for "x" value; tail="1")"},
      {R"(a{x="1\"})", R"(missing trailing `"` for "x" value; tail="")"},
      {R"(a{1x="1"})", R"(invalid identifier "1x")"},
      {R"(a{ x="1"})", R"(invalid identifier " x")"},
      {"a{x=\"1\",\ty=\"2\"}", R"(invalid identifier "\ty")"},
      {R"(a{x-y="1"})", R"(invalid identifier "x-y")"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    Result<ParsedMetric> got = parseMetric(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.message);
  }
}

TEST(ParseMetric, IdentifierMustMatchWhollyEvenWithNulBytes) {
  using namespace std::string_view_literals;
  // The sv suffix keeps all three bytes, where a plain C string would end at the NUL and pass as
  // "a". validateIdent yields an error on refusal, so EXPECT_TRUE here means refused.
  EXPECT_TRUE(validateIdent("a\0b"sv));
  EXPECT_TRUE(validateIdent(""));
  EXPECT_FALSE(validateIdent("a"));
}

}  // namespace
}  // namespace ostrim::metrics
