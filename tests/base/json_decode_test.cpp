/*
 * Checks decoding of JSON into records, containers and types with their own readers, and encoding
 * back through JsonMarshal. Records list their keys in a jsonFields table or through
 * Boost.Describe, and the member pointers kept there tell the decoder where a value goes. Two
 * kinds of failure are kept apart: a syntax error leaves the target as it was, while a type error
 * is remembered and decoding goes on with later fields. Error texts are compared word for word, so
 * type names and key paths are part of what is tested.
 */
#include "base/json_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "base/json_marshal.h"

namespace ostrim {
namespace {

struct Inner {
  std::uint64_t total = 0;
  std::vector<std::string> names;
  // The full name appears when an Inner itself is the target of a wrong value; as the holder of a
  // bad field it is shortened to Inner, as in Inner.inner.total.
  static std::string_view goTypeName() { return "test.Inner"; }
  static constexpr auto jsonFields() {
    return JsonFields(JsonField("total", &Inner::total), JsonField("names", &Inner::names));
  }
};

// The narrow members are here for their limits: tiny takes 255 and refuses 256, and single refuses
// 1e39, which a double would hold.
struct Outer {
  Inner inner;
  std::int32_t small = 0;
  std::uint8_t tiny = 0;
  double ratio = 0;
  float single = 0;
  bool flag = false;
  std::string text;
  std::optional<std::uint64_t> maybe;
  std::map<std::string, Inner> byName;
  // JSON keys are strings, so the decoder must parse each key as a uint32; a key such as x is
  // reported as a bad number.
  std::map<std::uint32_t, std::string> byNumber;
  std::array<int, 2> pair{};
  std::vector<std::string> list;
  static std::string_view goTypeName() { return "test.Outer"; }
  static constexpr auto jsonFields() {
    return JsonFields(JsonField("inner", &Outer::inner), JsonField("small", &Outer::small),
                      JsonField("tiny", &Outer::tiny), JsonField("ratio", &Outer::ratio),
                      JsonField("single", &Outer::single), JsonField("flag", &Outer::flag),
                      JsonField("text", &Outer::text), JsonField("maybe", &Outer::maybe),
                      JsonField("byName", &Outer::byName), JsonField("byNumber", &Outer::byNumber),
                      JsonField("pair", &Outer::pair), JsonField("list", &Outer::list));
  }
};

// Keys are the member names, as for a Go struct without tags.
struct Described {
  std::string Name;
  std::int64_t Count = 0;
  std::uint64_t Size = 0;
};
// Described has no jsonFields, so this description is the decoder's source for its member names. A
// member left out here would not be decoded.
BOOST_DESCRIBE_STRUCT(Described, (), (Name, Count, Size))

// Two fields whose keys fold to the same text: an exact match wins, else the first field.
struct Folded {
  int lower = 0;
  int upper = 0;
  static constexpr auto jsonFields() {
    return JsonFields(JsonField("key", &Folded::lower), JsonField("KEY", &Folded::upper));
  }
};

// Keeps the raw text of its value, as a big-number type would.
struct RawKeeper {
  std::string raw;
  // Receives the bytes of the value as written, with the quotes still on. A null succeeds and
  // leaves raw as it was, and anything but a string is refused before raw is changed.
  Error UnmarshalJSON(std::string_view bytes) {
    if (bytes == "null") return {};
    if (bytes.empty() || bytes[0] != '"') return NewJsonUnmarshalTypeError("non-string", "test.Raw");
    raw = std::string(bytes);
    return {};
  }
};

struct HasRaw {
  RawKeeper value;
  JsonRawMessage rest;
  nlohmann::json any;
  static constexpr auto jsonFields() {
    return JsonFields(JsonField("value", &HasRaw::value), JsonField("rest", &HasRaw::rest),
                      JsonField("any", &HasRaw::any));
  }
};

struct Upper {
  std::string text;
  // Receives the string without its quotes. The refusal comes before clear(), so a bad text leaves
  // the old one in place.
  Error UnmarshalText(std::string_view t) {
    if (t == "bad") return NewError("bad text");
    text.clear();
    // The cast is needed because std::toupper is undefined for negative values other than EOF,
    // which a plain char can hold.
    for (char c : t) text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return {};
  }
  std::string MarshalText() const { return text; }
  // std::map needs this order to use Upper as a key.
  friend bool operator<(const Upper& a, const Upper& b) { return a.text < b.text; }
};

TEST(JsonDecode, FillsRecordsOfEveryKind) {
  Outer o;
  // The adjacent literals join into one document. 18446744073709551615 is 2^64-1, which a double
  // cannot hold exactly, so total has to be read as an integer. The unknown key carries a nested
  // value to show that it is skipped whole.
  const Error err = JsonUnmarshal(
      R"({"inner":{"total":18446744073709551615,"names":["a","b"]},"small":-5,"tiny":255,)"
      R"("ratio":1.5e3,"single":0.1,"flag":true,"text":"h\u00e9\n\ud83d\ude00","maybe":7,)"
      R"("byName":{"x":{"total":1}},"byNumber":{"10":"ten"},"pair":[1,2,3],"list":[],"unknown":{"deep":[1,2]}})",
      o);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(o.inner.total, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(o.inner.names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(o.small, -5);
  EXPECT_EQ(o.tiny, 255);
  EXPECT_EQ(o.ratio, 1500.0);
  EXPECT_EQ(o.single, 0.1f);
  EXPECT_TRUE(o.flag);
  EXPECT_EQ(o.text, "h\xC3\xA9\n\xF0\x9F\x98\x80");
  EXPECT_EQ(o.maybe, 7u);
  EXPECT_EQ(o.byName.at("x").total, 1u);
  EXPECT_EQ(o.byNumber.at(10), "ten");
  // The input has three elements; the array keeps two and the surplus 3 is dropped without an
  // error.
  EXPECT_EQ(o.pair, (std::array<int, 2>{1, 2}));
  EXPECT_TRUE(o.list.empty());
}

TEST(JsonDecode, NullAndAbsentKeysLeaveFieldsButResetNilableOnes) {
  Outer o;
  o.small = 9;
  o.text = "keep";
  o.maybe = 3;
  o.list = {"x"};
  o.byName["k"] = Inner{};
  // Each member was given a value first, so that a null without effect can be told from a reset.
  // The number and the string keep theirs, while the optional, the vector and the map are emptied.
  ASSERT_FALSE(JsonUnmarshal(R"({"small":null,"text":null,"maybe":null,"list":null,"byName":null})", o));
  EXPECT_EQ(o.small, 9);
  EXPECT_EQ(o.text, "keep");
  EXPECT_FALSE(o.maybe.has_value());
  EXPECT_TRUE(o.list.empty());
  EXPECT_TRUE(o.byName.empty());
}

TEST(JsonDecode, KeysMatchExactlyFirstThenRegardlessOfCase) {
  struct Case {
    const char* json;
    int lower;
    int upper;
  };
  // The two numbers tell which field received the 1. The Kelvin row is split into two literals
  // because the e of the key would otherwise be read as a further digit of the \xAA escape.
  const Case cases[] = {
      {R"({"key":1})", 1, 0},
      {R"({"KEY":1})", 0, 1},
      {R"({"Key":1})", 1, 0},          // folded: the first field in table order
      {"{\"\xE2\x84\xAA" "ey\":1}", 1, 0},  // KELVIN SIGN folds to k, as in Go
      {R"({"keys":1})", 0, 0},
  };
  for (const auto& c : cases) {
    // A new object for each case makes a 0 proof that the field was not matched.
    Folded f;
    ASSERT_FALSE(JsonUnmarshal(c.json, f)) << c.json;
    EXPECT_EQ(f.lower, c.lower) << c.json;
    EXPECT_EQ(f.upper, c.upper) << c.json;
  }
  Described d;
  ASSERT_FALSE(JsonUnmarshal(R"({"name":"t","COUNT":-2,"Size":3})", d));
  EXPECT_EQ(d.Name, "t");
  EXPECT_EQ(d.Count, -2);
  EXPECT_EQ(d.Size, 3u);
}

TEST(JsonDecode, TypeErrorsCarryGoTexts) {
  struct Case {
    const char* json;
    const char* message;
  };
  // A message names the struct that directly holds the field and then the key path from the root,
  // so a bad total inside inner is Inner.inner.total. Map keys and array positions are left out:
  // byName, a, total gives Inner.byName.total. The number's text appears if the target is numeric
  // but cannot take it, and is missing for a bool. Even 1e3 is refused for an int32, since an
  // integer may have no exponent.
  const Case cases[] = {
      {R"({"inner":{"total":"1"}})",
       "json: cannot unmarshal string into Go struct field Inner.inner.total of type uint64"},
      {R"({"inner":{"total":18446744073709551616}})",
       "json: cannot unmarshal number 18446744073709551616 into Go struct field Inner.inner.total "
       "of type uint64"},
      {R"({"inner":{"total":-1}})",
       "json: cannot unmarshal number -1 into Go struct field Inner.inner.total of type uint64"},
      {R"({"tiny":256})",
       "json: cannot unmarshal number 256 into Go struct field Outer.tiny of type uint8"},
      {R"({"small":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field Outer.small of type int32"},
      {R"({"small":1e3})",
       "json: cannot unmarshal number 1e3 into Go struct field Outer.small of type int32"},
      {R"({"ratio":1e400})",
       "json: cannot unmarshal number 1e400 into Go struct field Outer.ratio of type float64"},
      {R"({"single":1e39})",
       "json: cannot unmarshal number 1e39 into Go struct field Outer.single of type float32"},
      {R"({"flag":0})", "json: cannot unmarshal number into Go struct field Outer.flag of type bool"},
      {R"({"text":{}})",
       "json: cannot unmarshal object into Go struct field Outer.text of type string"},
      {R"({"inner":[]})",
       "json: cannot unmarshal array into Go struct field Outer.inner of type test.Inner"},
      {R"({"inner":{"names":[true]}})",
       "json: cannot unmarshal bool into Go struct field Inner.inner.names of type string"},
      {R"({"byName":{"a":{"total":"x"}}})",
       "json: cannot unmarshal string into Go struct field Inner.byName.total of type uint64"},
      {R"({"byNumber":{"x":"y"}})",
       "json: cannot unmarshal number x into Go struct field Outer.byNumber of type uint32"},
      {R"({"list":"a"})",
       "json: cannot unmarshal string into Go struct field Outer.list of type []string"},
      {R"("str")", "json: cannot unmarshal string into Go value of type test.Outer"},
  };
  for (const auto& c : cases) {
    Outer o;
    const Error err = JsonUnmarshal(c.json, o);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(err.message(), c.message) << c.json;
    EXPECT_NE(As<JsonUnmarshalTypeError>(err), nullptr) << c.json;
  }
}

TEST(JsonDecode, TypeErrorDoesNotStopLaterFields) {
  Outer o;
  // Both small and tiny are wrong; the first error is the one returned, and the second does not
  // replace it.
  const Error err = JsonUnmarshal(R"({"small":"x","tiny":"y","text":"after"})", o);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "json: cannot unmarshal string into Go struct field Outer.small of type int32");
  EXPECT_EQ(o.text, "after");
}

TEST(JsonDecode, FloatUnderflowIsZeroNotAnError) {
  Outer o;
  // Starting from 5 shows that zero is really stored. 1e-400 is too small for a double and rounds
  // to zero, unlike 1e400, which is out of range and refused.
  o.ratio = 5;
  ASSERT_FALSE(JsonUnmarshal(R"({"ratio":1e-400})", o));
  EXPECT_EQ(o.ratio, 0.0);
}

TEST(JsonDecode, SyntaxErrorsLeaveTargetUntouched) {
  struct Case {
    std::string json;
    const char* message;
  };
  // The message depends on where the scan stops. In the 404 row the number is a complete value by
  // itself, so the complaint is about the p after it and not about the start of the text.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input"},
      {R"({"text":"x")", "unexpected end of JSON input"},
      {"404 page not found", "invalid character 'p' after top-level value"},
      {"<html>", "invalid character '<' looking for beginning of value"},
      {R"({"text":"x",})", "invalid character '}' looking for beginning of object key string"},
      {R"({"text" 1})", "invalid character '1' after object key"},
      {R"({"text":1 "a":2})", "invalid character '\"' after object key:value pair"},
      {R"({"list":[1 2]})", "invalid character '2' after array element"},
      {"nul x", "invalid character ' ' in literal null (expecting 'l')"},
      {std::string("\"a\x01\""), "invalid character '\\x01' in string literal"},
  };
  for (const auto& c : cases) {
    Outer o;
    // Several rows hold a good text value ahead of the fault, so a decoder that stored values
    // while still checking syntax would overwrite this.
    o.text = "untouched";
    const Error err = JsonUnmarshal(c.json, o);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(err.message(), c.message) << c.json;
    EXPECT_NE(As<JsonSyntaxError>(err), nullptr) << c.json;
    EXPECT_EQ(o.text, "untouched");
  }
}

TEST(JsonDecode, TextThatIsNotUtf8ReadsAsReplacementCharacters) {
  // Go reads each byte that is not UTF-8, and each lone surrogate escape, as U+FFFD.
  Outer o;
  ASSERT_FALSE(JsonUnmarshal("{\"text\":\"a\xFF\\ud800\"}", o));
  EXPECT_EQ(o.text, "a\xEF\xBF\xBD\xEF\xBF\xBD");
  nlohmann::json any;
  ASSERT_FALSE(JsonUnmarshal("[\"\xFF\\udc00\\ud83d\\ude00\"]", any));
  EXPECT_EQ(any, nlohmann::json::array({"\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80"}));
}

TEST(JsonDecode, DepthIsLimited) {
  // The brackets are balanced, so the nesting depth is the only thing wrong with this text.
  std::string deep(20000, '[');
  deep += std::string(20000, ']');
  nlohmann::json any;
  EXPECT_EQ(JsonUnmarshal(deep, any), ErrJsonMaxDepth());
  Outer o;
  // One object around 50 arrays makes 51 levels, within a limit of 60 and beyond one of 40. The
  // arrays sit under an unknown key, so the limit holds for skipped values too.
  const std::string nested = R"({"unknown":)" + std::string(50, '[') + std::string(50, ']') + "}";
  EXPECT_FALSE(JsonUnmarshal(nested, o, JsonDecodeOptions{.maxDepth = 60}));
  EXPECT_EQ(JsonUnmarshal(nested, o, JsonDecodeOptions{.maxDepth = 40}), ErrJsonMaxDepth());
}

TEST(JsonDecode, OwnReadersGetRawBytesAndFieldContext) {
  HasRaw h;
  ASSERT_FALSE(JsonUnmarshal(R"({"value":"0x1234567890abcdef1234567890","rest":{ "a" : [1, 2.50] },"any":[1,"x",null]})", h));
  EXPECT_EQ(h.value.raw, R"("0x1234567890abcdef1234567890")");
  // The inner spaces and the last zero of 2.50 survive, which parsing and writing anew would lose.
  EXPECT_EQ(h.rest.bytes, R"({ "a" : [1, 2.50] })");
  EXPECT_EQ(h.any, nlohmann::json::parse(R"([1,"x",null])"));

  // The reader supplies only the words non-string and test.Raw; the decoder adds the struct and
  // the field.
  const Error err = JsonUnmarshal(R"({"value":12})", h);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "json: cannot unmarshal non-string into Go struct field HasRaw.value of type test.Raw");
}

TEST(JsonDecode, TextReadersTakeStringsAndKeys) {
  // Upper serves as key and value at once, so both must pass through UnmarshalText: ab is stored
  // as AB.
  std::map<Upper, Upper> m;
  ASSERT_FALSE(JsonUnmarshal(R"({"ab":"cd"})", m));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.begin()->first.text, "AB");
  EXPECT_EQ(m.begin()->second.text, "CD");

  Upper u;
  // Upper has no goTypeName, so the message falls back on its namespace and type name. An error
  // made by the reader itself comes back with its text unchanged.
  EXPECT_EQ(JsonUnmarshal("5", u).message(),
            "json: cannot unmarshal number into Go value of type ostrim.Upper");
  EXPECT_EQ(JsonUnmarshal(R"("bad")", u).message(), "bad text");
}

TEST(JsonDecode, VectorsReuseAndTrimAndArraysResetTheRest) {
  // Both targets start longer than the input. The vector shrinks to two elements; the array
  // cannot, so its remaining elements are set to zero.
  std::vector<int> v{9, 9, 9};
  ASSERT_FALSE(JsonUnmarshal("[1,2]", v));
  EXPECT_EQ(v, (std::vector<int>{1, 2}));
  std::array<int, 3> a{7, 7, 7};
  ASSERT_FALSE(JsonUnmarshal("[1]", a));
  EXPECT_EQ(a, (std::array<int, 3>{1, 0, 0}));
}

TEST(JsonMarshal, WritesFieldsInOrderMapsSortedAndNilAsNull) {
  Outer o;
  o.inner.total = 5;
  o.byName["b"] = Inner{};
  o.byName["a"] = Inner{};
  // Number keys are sorted as text when written, so 10 comes before 9 although the map itself
  // holds 9 first.
  o.byNumber[10] = "x";
  o.byNumber[9] = "y";
  o.text = "<&>";
  const auto out = JsonMarshal(o);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            R"({"inner":{"total":5,"names":[]},"small":0,"tiny":0,"ratio":0,"single":0,)"
            R"("flag":false,"text":"\u003c\u0026\u003e","maybe":null,)"
            R"("byName":{"a":{"total":0,"names":[]},"b":{"total":0,"names":[]}},)"
            R"("byNumber":{"10":"x","9":"y"},"pair":[0,0],"list":[]})");
  // Reading the output back shows that the escapes and the number keys survive a round trip.
  Outer back;
  ASSERT_FALSE(JsonUnmarshal(*out, back));
  EXPECT_EQ(back.text, "<&>");
  EXPECT_EQ(back.byNumber.size(), 2u);

  Outer bad;
  // JSON has no way to write NaN, so the result must hold an error instead of text.
  bad.ratio = std::nan("");
  EXPECT_FALSE(JsonMarshal(bad).has_value());
}

}  // namespace
}  // namespace ostrim
