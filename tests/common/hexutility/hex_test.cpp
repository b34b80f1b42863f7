/*
 * Checks three levels of strictness in reading hex: lenient helpers that return whatever was
 * decoded, a form that ends the process on bad input, and fixed-size and variable-size readers
 * that return errors. The strict readers are also fed quoted JSON, where decoding errors are
 * turned into type errors naming the target. Failed reads are followed by a look at the
 * destination, which has to keep its old bytes.
 */
#include "common/hexutility/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json_decode.h"
#include "common/hexutility/bytes.h"
#include "common/hexutility/errors.h"

namespace ostrim::hexutility {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

// FromHex pads an odd count with a zero on the left, so "0x123" is read as 01 23. Hex2Bytes does
// not pad, and therefore "0102f" loses its last digit.
TEST(HexutilityLenient, FromHexAndHex2Bytes) {
  struct Case {
    std::string in;
    Bytes8 want;
  } cases[] = {
      {"", {}},
      {"0x", {}},
      {"0X1", {0x01}},
      {"0x123", {0x01, 0x23}},
      {"abCD", {0xab, 0xcd}},
      {"0x12zz34", {0x12}},   // stops silently at the first bad pair
      {"zz", {}},
      {"0x0x12", {}},         // only one prefix is removed
      {"x", {}},              // completed to "0x", a pair that is not hex
  };
  // The input is streamed into the message because a table loop would otherwise not show which
  // case failed.
  for (const Case& c : cases) EXPECT_EQ(FromHex(c.in), c.want) << c.in;

  EXPECT_EQ(Hex2Bytes("0102f"), (Bytes8{0x01, 0x02}));  // a lone last digit is ignored
  EXPECT_EQ(Hex2Bytes("01g2"), (Bytes8{0x01}));
  // The first pair is "0x", and x is not a hex digit, so decoding ends before any byte is
  // produced.
  EXPECT_EQ(Hex2Bytes("0x01"), Bytes8{});  // no prefix handling here
}

TEST(HexutilityLenient, MustDecodeHexOnValidConstants) {
  EXPECT_EQ(MustDecodeHex("0xfffe"), (Bytes8{0xff, 0xfe}));
  // Three digits are completed to "0103", the same left padding as in FromHex.
  EXPECT_EQ(MustDecodeHex("103"), (Bytes8{0x01, 0x03}));
}

TEST(HexutilityLenientDeathTest, MustDecodeHexStopsTheProcessOnBadInput) {
  // The statement runs in a child process, which must exit with status 2 and print text matching
  // the pattern; the plus sign is escaped because the pattern is a regular expression.
  EXPECT_EXIT(MustDecodeHex("0x1g"), ::testing::ExitedWithCode(2),
              "encoding/hex: invalid byte: U\\+0067 'g'");
}

// Empty text gets the length error and not the missing-prefix one. Bad digits are looked at last:
// ten g's fail on their count, and only a text with exactly 8 digits reaches the syntax error.
TEST(HexutilityFixed, UnmarshalFixedTextChecksInOrder) {
  struct Case {
    std::string in;
    const Error* want;  // nullptr: the length error text below
    std::string lengthText;
  } cases[] = {
      {"0x0102030", &ErrHexOddLength(), ""},
      {"01020304", &ErrHexMissingPrefix(), ""},
      {"", nullptr, "hex string has length 0, want 8 for Bytes4"},
      {"0x010203", nullptr, "hex string has length 6, want 8 for Bytes4"},
      {"0xgggggggggg", nullptr, "hex string has length 10, want 8 for Bytes4"},  // length first
      {"0x0102030g", &ErrHexSyntax(), ""},
      {"0x", nullptr, "hex string has length 0, want 8 for Bytes4"},
  };
  for (const Case& c : cases) {
    // The nines are a marker that no case would decode to, so any early write shows up.
    std::array<std::uint8_t, 4> out{9, 9, 9, 9};
    const Error err = UnmarshalFixedText("Bytes4", c.in, out);
    if (c.want) {
      EXPECT_EQ(err, *c.want) << c.in << ": " << err.message();
    } else {
      EXPECT_EQ(err.message(), c.lengthText) << c.in;
    }
    // In "0x0102030g" the first three bytes are valid, yet none is stored: the whole text has to
    // pass before the array is touched.
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{9, 9, 9, 9})) << "changed on error: " << c.in;
  }
  std::array<std::uint8_t, 4> out{};
  ASSERT_FALSE(UnmarshalFixedText("Bytes4", "0XdeADbeEF", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0xde, 0xad, 0xbe, 0xef}));
}

// A lone quote counts as a non-string, since both the opening and the closing quote are needed.
TEST(HexutilityFixed, UnmarshalFixedJSON) {
  std::array<std::uint8_t, 2> out{7, 7};
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"12", "json: cannot unmarshal non-string into Go value of type common.Hash"},
      {"null", "json: cannot unmarshal non-string into Go value of type common.Hash"},
      {"\"", "json: cannot unmarshal non-string into Go value of type common.Hash"},
      // No unescaping: the escaped "0" is not a prefix.
      {"\"\\u0030x0102\"", "json: cannot unmarshal hex string without 0x prefix into Go value of type common.Hash"},
      {"\"0x01g2\"", "json: cannot unmarshal invalid hex string into Go value of type common.Hash"},
      {"\"0x010\"", "json: cannot unmarshal hex string of odd length into Go value of type common.Hash"},
      {"\"0x010203\"", "hex string has length 6, want 4 for common.Hash"},
  };
  for (const Case& c : cases) {
    const Error err = UnmarshalFixedJSON("common.Hash", c.in, out);
    EXPECT_EQ(err.message(), c.want) << c.in;
    // A wrong length stays a plain error, while the other defects become a JsonUnmarshalTypeError,
    // which the "json:" start of the expected text stands for.
    const bool typeError = As<JsonUnmarshalTypeError>(err) != nullptr;
    EXPECT_EQ(typeError, c.want.starts_with("json:")) << c.in;
  }
  // One array serves the whole table, so this single check covers each failed case above.
  EXPECT_EQ(out, (std::array<std::uint8_t, 2>{7, 7}));
  ASSERT_FALSE(UnmarshalFixedJSON("common.Hash", "\"0xABcd\"", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0xab, 0xcd}));
}

// The conversion finds the hex error inside the wrapper and takes that error's text as the value,
// so the "context:" part is lost.
TEST(HexutilityErrors, WrapTypeErrorSeesThroughWrapping) {
  const Error wrapped = WrapError("context: invalid hex string", {ErrHexSyntax()});
  const Error converted = wrapTypeError(wrapped, "T");
  ASSERT_NE(As<JsonUnmarshalTypeError>(converted), nullptr);
  EXPECT_EQ(As<JsonUnmarshalTypeError>(converted)->value, "invalid hex string");
  const Error other = NewError("other");
  // An unrelated error comes back as the same object, and an empty Error stays empty.
  EXPECT_EQ(wrapTypeError(other, "T"), other);
  EXPECT_FALSE(wrapTypeError(Error(), "T"));
}

TEST(HexutilityBytes, TextForms) {
  EXPECT_EQ(Bytes{}.MarshalText(), "0x");
  EXPECT_EQ((Bytes{0x00, 0xab}).MarshalText(), "0x00ab");
  EXPECT_EQ((Bytes{0x01}).String(), "0x01");

  Bytes b{1, 2, 3};
  ASSERT_FALSE(b.UnmarshalText("0X00Ff"));
  EXPECT_EQ(b, (Bytes{0x00, 0xff}));
  ASSERT_FALSE(b.UnmarshalText("0x"));
  EXPECT_TRUE(b.empty());
  b = Bytes{5};
  // Empty text counts as zero bytes and replaces the old content; it is not a missing prefix.
  ASSERT_FALSE(b.UnmarshalText(""));
  EXPECT_TRUE(b.empty());

  b = Bytes{5};
  EXPECT_EQ(b.UnmarshalText("05"), ErrHexMissingPrefix());
  EXPECT_EQ(b.UnmarshalText("0x050"), ErrHexOddLength());
  // A bad digit gives an InvalidByteError naming the character, not the ErrHexSyntax that the
  // fixed-size reader returns.
  const Error bad = b.UnmarshalText("0x0g");
  ASSERT_NE(As<InvalidByteError>(bad), nullptr);
  EXPECT_EQ(bad.message(), "encoding/hex: invalid byte: U+0067 'g'");
  EXPECT_EQ(b, Bytes{5});
}

// %d lists the bytes as decimal numbers, 0xab being 171, while %v, %s and %q use the 0x text.
TEST(HexutilityBytes, GoVerbs) {
  const Bytes b{1, 0xab};
  struct Case {
    const char* format;
    const char* want;
  } cases[] = {
      {"%v", "0x01ab"},
      {"%s", "0x01ab"},
      {"%q", "\"0x01ab\""},
      {"%x", "307830316162"},  // the hex of the text form, as for any String method
      {"%d", "[1 171]"},
      {"%#v", "hexutility.Bytes{0x1, 0xab}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sprintf(c.format, b), c.want) << c.format;
}

TEST(HexutilityBytes, JsonForms) {
  Bytes b{5};
  EXPECT_EQ(b.UnmarshalJSON("5").message(),
            "json: cannot unmarshal non-string into Go value of type hexutility.Bytes");
  EXPECT_EQ(b.UnmarshalJSON("\"05\"").message(),
            "json: cannot unmarshal hex string without 0x prefix into Go value of type "
            "hexutility.Bytes");
  // The invalid-byte error is not a decoding defect of this package: it passes as it is.
  const Error bad = b.UnmarshalJSON("\"0xzz\"");
  EXPECT_NE(As<InvalidByteError>(bad), nullptr);
  // Neither the refused JSON values nor the bad digits have altered the single byte set at the
  // start.
  EXPECT_EQ(b, Bytes{5});
  ASSERT_FALSE(b.UnmarshalJSON("\"\""));
  EXPECT_TRUE(b.empty());
  ASSERT_FALSE(b.UnmarshalJSON("\"0x0102\""));
  EXPECT_EQ(b, (Bytes{1, 2}));
}

TEST(HexutilityBytes, ThroughTheJsonLayer) {
  struct Rec {
    Bytes data;
    static constexpr auto jsonFields() { return JsonFields(JsonField("data", &Rec::data)); }
  } rec;
  ASSERT_FALSE(JsonUnmarshal(R"({"data":"0xcafe"})", rec));
  EXPECT_EQ(rec.data, (Bytes{0xca, 0xfe}));
  // Through a struct the message names the field Rec.data, where a direct UnmarshalJSON call says
  // only "Go value of type".
  const Error err = JsonUnmarshal(R"({"data":"0xcaf"})", rec);
  EXPECT_EQ(err.message(),
            "json: cannot unmarshal hex string of odd length into Go struct field Rec.data of "
            "type hexutility.Bytes");
}

}  // namespace
}  // namespace ostrim::hexutility
