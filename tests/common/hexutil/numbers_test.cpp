/*
 * Checks the number wrappers by reading text or JSON into them, then looking at the stored value
 * and at how it is written back. Many cases start from a known value and expect it to survive a
 * failed read. Later tests drive the same types through the struct-level JSON functions and
 * through Sprintf, so the wrappers' own methods and the layers that call them have to agree.
 */
#include "common/hexutil/numbers.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "base/json_decode.h"
#include "base/json_marshal.h"
#include "common/hexutil/errors.h"

namespace ostrim::hexutil {
namespace {

// The length is tested before the digits: "0x1000000000000000g" has 17 characters after the prefix
// and is out of range here, although DecodeUint64 calls the same text a syntax error.
TEST(HexutilUint64, Text) {
  struct Case {
    std::string in;
    const Error* err;
    std::uint64_t want;
  } cases[] = {
      {"", nullptr, 0},  // empty text is zero, unlike DecodeUint64
      {"0x0", nullptr, 0},
      {"0xffffffffffffffff", nullptr, ~0ull},
      {"12", &ErrHexMissingPrefix(), 0},
      {"0x", &ErrHexEmptyNumber(), 0},
      {"0x01", &ErrHexLeadingZero(), 0},
      {"0x10000000000000000", &ErrHexUint64Range(), 0},
      {"0x1000000000000000g", &ErrHexUint64Range(), 0},  // the count test comes first
      {"0x1g", &ErrHexSyntax(), 0},
  };
  for (const Case& c : cases) {
    // A nonzero start shows both that a failed read leaves the value alone and that empty text
    // really stores zero.
    Uint64 v(42);
    const Error err = v.UnmarshalText(c.in);
    if (c.err) {
      EXPECT_EQ(err, *c.err) << c.in << ": " << err.message();
      EXPECT_EQ(v.value(), 42u) << "changed on error: " << c.in;
    } else {
      EXPECT_FALSE(err) << c.in << ": " << err.message();
      EXPECT_EQ(v.value(), c.want) << c.in;
    }
  }
  EXPECT_EQ(Uint64(0).MarshalText(), "0x0");
  EXPECT_EQ(Uint64(0xabc).String(), "0xabc");
}

// Uint reports its own range object, whose text equals the Uint64 one, so only an identity
// comparison tells them apart.
TEST(HexutilUint, RangeErrorIsItsOwn) {
  Uint v(3);
  EXPECT_EQ(v.UnmarshalText("0x10000000000000000"), ErrHexUintRange());
  EXPECT_EQ(v.UnmarshalText("0x01"), ErrHexLeadingZero());
  EXPECT_EQ(v.value(), 3u);
  ASSERT_FALSE(v.UnmarshalText("0x20"));
  EXPECT_EQ(v.value(), 32u);
  EXPECT_EQ(v.MarshalText(), "0x20");
}

TEST(HexutilBig, Text) {
  Big v;
  // 64 digits of 4 bits give 2^256 - 1, the largest value accepted.
  ASSERT_FALSE(v.UnmarshalText("0x" + std::string(64, 'f')));
  EXPECT_EQ(v.ToInt(), math::BigInt(1).Lsh(256) - math::BigInt(1));
  // A 1 and 64 zeros make 65 digits, one more than 256 bits can hold.
  EXPECT_EQ(v.UnmarshalText("0x1" + std::string(64, '0')), ErrHexBig256Range());
  // This text and the next have exactly 64 characters after the prefix, so both pass the length
  // limit. The leading zero is then noticed before the bad last character; with a leading 1 the g
  // is what fails.
  EXPECT_EQ(v.UnmarshalText("0x" + std::string(63, '0') + "g"), ErrHexLeadingZero());
  EXPECT_EQ(v.UnmarshalText("0x1" + std::string(62, '0') + "g"), ErrHexSyntax());
  EXPECT_EQ(v.ToInt(), math::BigInt(1).Lsh(256) - math::BigInt(1)) << "changed on error";
  // These 22 digits need more than one 64-bit limb, and upper-case input comes back in lower case.
  ASSERT_FALSE(v.UnmarshalText("0x1234567890abcdefABCDEF"));
  EXPECT_EQ(v.ToInt().Text(16), "1234567890abcdefabcdef");
  ASSERT_FALSE(v.UnmarshalText(""));
  EXPECT_TRUE(v.ToInt().IsZero());
  ASSERT_FALSE(v.UnmarshalText("0x10000000000000000"));  // exactly one limb and one digit more
  EXPECT_EQ(v.ToInt(), math::BigInt(1).Lsh(64));
  EXPECT_EQ(Big(math::BigInt(255)).MarshalText(), "0xff");
  EXPECT_EQ(Big(math::BigInt(0)).String(), "0x0");
  EXPECT_EQ(Big(math::BigInt(-16)).String(), "-0x10");
  // The value is 2^64, whose low 64 bits are zero, so Uint64 drops the high part without an error.
  EXPECT_EQ(Big(math::BigInt::FromUint64(~0ull) + math::BigInt(1)).Uint64(), 0u);
}

TEST(HexutilNumbers, Json) {
  Uint64 u(1);
  EXPECT_EQ(u.UnmarshalJSON("5").message(),
            "json: cannot unmarshal non-string into Go value of type hexutil.Uint64");
  // The JSON form puts the text error's message into a type error that names the target type.
  EXPECT_EQ(u.UnmarshalJSON("\"0x01\"").message(),
            "json: cannot unmarshal hex number with leading zero digits into Go value of type "
            "hexutil.Uint64");
  ASSERT_FALSE(u.UnmarshalJSON("\"\""));
  EXPECT_EQ(u.value(), 0u);
  Uint ui;
  EXPECT_EQ(ui.UnmarshalJSON("\"0x10000000000000000\"").message(),
            "json: cannot unmarshal hex number > 64 bits into Go value of type hexutil.Uint");
  Big b;
  // Big itself refuses null; accepting null is left to an optional around it, as the next test
  // shows.
  EXPECT_EQ(b.UnmarshalJSON("null").message(),
            "json: cannot unmarshal non-string into Go value of type *hexutil.Big");
  ASSERT_FALSE(b.UnmarshalJSON("\"0x1f\""));
  EXPECT_EQ(b.ToInt(), math::BigInt(31));
}

// The wrappers supply the JSON string form, while the field list gives the names and their output
// order.
TEST(HexutilNumbers, ThroughTheJsonLayer) {
  struct Rec {
    Uint64 nonce;
    std::optional<Big> balance;
    static constexpr auto jsonFields() {
      return JsonFields(JsonField("nonce", &Rec::nonce), JsonField("balance", &Rec::balance));
    }
  } rec;
  ASSERT_FALSE(JsonUnmarshal(R"({"nonce":"0x2a","balance":"0x100"})", rec));
  EXPECT_EQ(rec.nonce.value(), 42u);
  ASSERT_TRUE(rec.balance);
  EXPECT_EQ(rec.balance->ToInt(), math::BigInt(256));
  EXPECT_EQ(*JsonMarshal(rec), R"({"nonce":"0x2a","balance":"0x100"})");
  // Null empties the optional without an error, and the absent nonce keeps its earlier 42, which
  // the output below confirms.
  ASSERT_FALSE(JsonUnmarshal(R"({"balance":null})", rec));
  EXPECT_FALSE(rec.balance);
  EXPECT_EQ(*JsonMarshal(rec), R"({"nonce":"0x2a","balance":null})");
}

// %x prints the character codes of the text "0xff", 30 78 66 66, whereas %d and %o format the
// number, 377 being 255 in octal.
TEST(HexutilNumbers, GoVerbs) {
  EXPECT_EQ(Sprintf("%v %s %d", Uint64(255), Uint64(255), Uint64(255)), "0xff 0xff 255");
  EXPECT_EQ(Sprintf("%v", Big(math::BigInt(10))), "0xa");
  // The text verbs go through String; %#v is Go syntax for the unsigned number itself.
  struct Case {
    const char* format;
    const char* want;
  } cases[] = {
      {"%+v", "0xff"}, {"%q", "\"0xff\""}, {"%x", "30786666"}, {"%#v", "0xff"}, {"%o", "377"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sprintf(c.format, Uint64(255)), c.want) << c.format;
    EXPECT_EQ(Sprintf(c.format, Uint(255)), c.want) << c.format;
  }
  EXPECT_EQ(Sprintf("%#v", Uint64(0)), "0x0");
}

}  // namespace
}  // namespace ostrim::hexutil
