/*
 * Tests the JSON output primitives: string escaping, float text, and the JsonWriter that places
 * commas and colons by itself. The two helpers turn the appending functions into ones that return
 * a string. JsonWriter appends to a string its caller owns, and the caller asks for an error once
 * writing is done.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrim {
namespace {

std::string jsonString(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

std::string jsonFloat(double v, int bits = 64) {
  std::string out;
  AppendJsonFloat(out, v, bits);
  return out;
}

TEST(Json, StringEscapingMatchesGo) {
  // One row splits its literal before b, which is a hex digit and would otherwise extend the \xff
  // escape.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"<a>&b", "\"\\u003ca\\u003e\\u0026b\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"\u2028\u2029", "\"\\u2028\\u2029\""},
      {"é☺", "\"é☺\""},
      {"a\xff" "b", "\"a\\ufffdb\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // an encoded surrogate is not UTF-8
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.in), c.want) << c.in;
}

TEST(Json, FloatsMatchGo) {
  EXPECT_EQ(jsonFloat(0), "0");
  EXPECT_EQ(jsonFloat(-0.0), "-0");
  EXPECT_EQ(jsonFloat(1.5), "1.5");
  EXPECT_EQ(jsonFloat(100), "100");
  EXPECT_EQ(jsonFloat(1e20), "100000000000000000000");
  EXPECT_EQ(jsonFloat(1e21), "1e+21");
  EXPECT_EQ(jsonFloat(0.000001), "0.000001");
  // Plain notation ends below 1e-6, and the exponent has no leading zero, unlike the 1e-07 style
  // of %g.
  EXPECT_EQ(jsonFloat(0.0000001), "1e-7");
  EXPECT_EQ(jsonFloat(0.1f, 32), "0.1");
  EXPECT_EQ(jsonFloat(123456789.0), "123456789");
  // Shortest digits also for integers beyond 2^53, not the float's exact value.
  EXPECT_EQ(jsonFloat(std::ldexp(1.0, 60)), "1152921504606847000");
  EXPECT_EQ(jsonFloat(9.999999999999999e20), "999999999999999900000");
  EXPECT_EQ(jsonFloat(std::ldexp(1.0, 40), 32), "1099511600000");
  EXPECT_EQ(jsonFloat(-1.5e-10), "-1.5e-10");
  EXPECT_EQ(jsonFloat(1e-7f, 32), "1e-7");
}

TEST(JsonWriter, NestingAndRefusedFloats) {
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  w.key("b");
  w.integer(-1);
  w.key("a");
  w.beginArray();
  w.string("x");
  w.null();
  w.boolean(true);
  w.unsignedInteger(18446744073709551615ull);
  w.endArray();
  w.key("o");
  w.beginObject();
  w.endObject();
  w.endObject();
  EXPECT_EQ(out, R"({"b":-1,"a":["x",null,true,18446744073709551615],"o":{}})");
  EXPECT_FALSE(w.error());

  std::string bad;
  JsonWriter wb(bad);
  wb.beginArray();
  // Neither of these two values has a JSON form; the error kept is the first one, for NaN.
  wb.number(std::nan(""));
  wb.number(std::numeric_limits<double>::infinity());
  wb.endArray();
  ASSERT_TRUE(wb.error());
  EXPECT_EQ(wb.error().message(), "json: unsupported value: NaN");
}

}  // namespace
}  // namespace ostrim
