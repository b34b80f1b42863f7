/*
 * Holds the quick JSON reader to the behaviour of the general one. The same inputs, good and bad,
 * go through both, and error text and resulting record must agree, so no expected results are
 * written down. A second test checks the scan that decides whether a text is well formed within a
 * nesting limit.
 */
#include "chain/json_fast.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "base/json_decode.h"

namespace ostrim::chain {
namespace {

struct Rec {
  std::optional<std::uint64_t> n;
  std::string s;
  std::map<std::string, int> m;
  static constexpr auto jsonFields() {
    return JsonFields(JsonField("n", &Rec::n), JsonField("s", &Rec::s), JsonField("m", &Rec::m));
  }
  // Compares all three fields, so a difference in what was stored before an error is caught as
  // well.
  friend bool operator==(const Rec&, const Rec&) = default;
};

// Whatever the input, the quick path gives what the general reader gives.
TEST(JsonFastTest, AgreesWithTheGeneralReader) {
  const char* inputs[] = {
      R"({"n": 1, "s": "x", "m": {"a": 1}})",
      R"( {"N":2,"S":"caf\u00e9 \"q\" \\ \/ \b\f\n\r\t","m":{}} )",
      R"({"s": "\ud83d\ude00"})",   // a surrogate pair
      R"({"s": "\ud83d"})",         // a lone surrogate: Go reads U+FFFD
      "{\"s\": \"\xff\"}",          // not UTF-8
      "{\"s\": \"\xc3\xa9 and \xe2\x82\xac\"}",
      R"({"n": -1})",
      R"({"n": 1.0})",
      R"({"n": 01})",
      R"({"n": 1,})",
      R"({"n" 1})",
      R"([1, 2])",
      R"({"s": "tab	inside"})",
      R"({"m": {"a": "b"}, "n": 5})",
      R"({"n": 1} x)",
      R"({"n": 1)",
      "",
      "   ",
      R"({"s": "unterminated)",
      R"({"s": "\x"})",
      R"({"s": "\u12G4"})",
      R"({"n": tru})",
      R"({"n": null, "s": null, "m": null})",
      R"({"n": 1e400})",
      R"({"m": {"a": 1, "a": 2}})",
      R"([[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]])",
  };
  for (const char* in : inputs) {
    // Starting with filled fields makes it visible which ones a reader leaves alone, clears or
    // merges into: on null, on a missing key or after a failure, 7, "keep" and the z entry must
    // fare the same in both.
    Rec general{7, "keep", {{"z", 9}}};
    Rec quick = general;
    const Error ge = JsonUnmarshal(in, general);
    const Error qe = JsonUnmarshalFast(in, quick);
    // Success is compared too, since the messages of two successful reads must also be equal.
    EXPECT_EQ(ge.message(), qe.message()) << in;
    EXPECT_EQ(general, quick) << in;
  }
}

TEST(JsonFastTest, PlainWellFormedText) {
  EXPECT_TRUE(isPlainWellFormedJson(R"({"a": [1, -2.5e+3, true, false, null, "x"]})", 10));
  // The limit is inclusive: 1000 open brackets pass with a limit of 1000, and 1001 do not.
  EXPECT_TRUE(isPlainWellFormedJson(std::string(1000, '[') + std::string(1000, ']'), 1000));
  EXPECT_FALSE(isPlainWellFormedJson(std::string(1001, '[') + std::string(1001, ']'), 1000));
  // A long plain run, an escape and a shorter run, so the scan has to carry on correctly after the
  // escape.
  const std::string longString = "\"" + std::string(4099, 'a') + "\\n" + std::string(17, 'b') +
                                 "\"";
  EXPECT_TRUE(isPlainWellFormedJson(longString, 10));
  // A raw control character is not allowed inside a JSON string, even after thousands of ordinary
  // ones.
  EXPECT_FALSE(isPlainWellFormedJson("\"" + std::string(4099, 'a') + "\x01\"", 10));
  EXPECT_FALSE(isPlainWellFormedJson("\"" + std::string(4099, 'a'), 10));
  // Counting depth is not enough: the closing bracket must match the kind that was opened.
  EXPECT_FALSE(isPlainWellFormedJson("{\"a\":1]", 10));
  EXPECT_FALSE(isPlainWellFormedJson("[1 2]", 10));
  EXPECT_FALSE(isPlainWellFormedJson("-", 10));
}

}  // namespace
}  // namespace ostrim::chain
