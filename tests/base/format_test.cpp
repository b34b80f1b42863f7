/*
 * Checks the Go-style formatter against fixed texts, through Sprintf and its relatives, Errorf,
 * and the float, quoting and rune helpers. In the Sprintf tables each row holds an already
 * formatted result, so formatting runs while the table is built and the loop after it only
 * compares. Named and Hooked are operands that format themselves, one through a String method and
 * the other through goFormat. A malformed directive or a wrong operand is expected to leave marker
 * text in the output rather than to fail.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrim {
namespace {

struct Named {
  // This text is what %v and %s print; under a verb that does not suit, it goes inside the marker,
  // as in %!d(pkg.Named=named<1>).
  std::string String() const { return "named<1>"; }
  // %T prints this name, and the bad-verb marker puts it before the equals sign.
  static std::string_view goTypeName() { return "pkg.Named"; }
};

struct Hooked {
  int v;
};
// This must stay in the same namespace as Hooked, so that argument-dependent lookup can find it
// from the formatter. Hooked{7} under %x becomes hx7; other verbs take the bad-verb path.
void goFormat(FmtState& s, const Hooked& h) {
  if (s.verb() == 'x') {
    s.pad(Sprintf("hx%d", h.v));
  } else {
    s.badVerb();
  }
}

// Expected texts are what Go's fmt.Sprintf prints for the same directive and operand.
TEST(Sprintf, Integers) {
  // A sign counts towards a zero-padded width, so -42 under %05d fills five columns as -0042. The
  // 0x prefix does not: %#06x of 255 gives six digits after it. Precision is a minimum number of
  // digits, which turns 7 under %.3d into 007 and prints nothing for 0 under %.0d.
  struct Case {
    // A star takes its width or precision from the operands. A string or the largest uint64 cannot
    // be a width, so BADWIDTH is printed and the 5 follows unpadded; a precision of -1 gives
    // BADPREC in the same way. With 5 as the sole operand of %*d, the star uses it up and the verb
    // finds nothing, hence MISSING.
    std::string got, want;
  } cases[] = {
      {Sprintf("%d", 42), "42"},
      {Sprintf("%d", -42), "-42"},
      {Sprintf("%5d|", 42), "   42|"},
      {Sprintf("%-5d|", 42), "42   |"},
      {Sprintf("%05d", -42), "-0042"},
      {Sprintf("%+d", 42), "+42"},
      {Sprintf("% d", 42), " 42"},
      {Sprintf("%x", 255), "ff"},
      {Sprintf("%X", 255), "FF"},
      {Sprintf("%#x", 255), "0xff"},
      {Sprintf("%#06x", 255), "0x0000ff"},
      {Sprintf("%x", -255), "-ff"},
      {Sprintf("%o", 8), "10"},
      {Sprintf("%#o", 8), "010"},
      {Sprintf("%O", 8), "0o10"},
      {Sprintf("%b", 5), "101"},
      {Sprintf("%.3d", 7), "007"},
      {Sprintf("%.0d|", 0), "|"},
      {Sprintf("%c", 0x4E16), "\xe4\xb8\x96"},
      {Sprintf("%q", U'a'), "'a'"},
      {Sprintf("%q", 10), "'\\n'"},
      {Sprintf("%U", 0x1F600), "U+1F600"},
      {Sprintf("%#U", 0x41), "U+0041 'A'"},
      {Sprintf("%v", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Sprintf("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Sprintf("%d", std::uint8_t{200}), "200"},
      {Sprintf("%*d", 4, 7), "   7"},
      {Sprintf("%+v", 7), "7"},
      {Sprintf("%+v", -7), "-7"},
      {Sprintf("%+d", 7), "+7"},
      {Sprintf("%-*d|", 3, 7), "7  |"},
      // Go syntax of an unsigned number is a hex literal; of a signed one, the decimal.
      {Sprintf("%#v", std::uint8_t{10}), "0xa"},
      {Sprintf("%#v", 255u), "0xff"},
      {Sprintf("%#v", -10), "-10"},
      {Sprintf("%U", -1), "U+FFFFFFFFFFFFFFFF"},
      {Sprintf("%q", 0xD800), "'\xef\xbf\xbd'"},
      {Sprintf("%+q", std::uint8_t{0xff}), "'\\u00ff'"},
      {Sprintf("%#+q", U'\u00e9'), "'\\u00e9'"},
      {Sprintf("%c%d", 'K', 'K'), "K75"},
      {Sprintf("%*d", "x", 5), "%!(BADWIDTH)5"},
      {Sprintf("%*d", std::numeric_limits<std::uint64_t>::max(), 5), "%!(BADWIDTH)5"},
      {Sprintf("%.*d", -1, 5), "%!(BADPREC)5"},
      {Sprintf("%*d", 5), "%!d(MISSING)"},
      {Sprintf("%x", static_cast<const void*>(nullptr)), "0"},
      {Sprintf("%p", static_cast<const void*>(nullptr)), "0x0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, StringsAndQuoting) {
  // Width and precision count characters, not bytes: %.2s of héllo keeps the two-byte é, and %4s
  // of é adds three spaces. For %x precision counts input bytes, so hi under %.1x gives 68. For %q
  // the text is cut before it is quoted, so the quotes come on top of the precision.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%s", "abc"), "abc"},
      {Sprintf("%v", std::string("abc")), "abc"},
      {Sprintf("%5s|", "ab"), "   ab|"},
      {Sprintf("%-5s|", "ab"), "ab   |"},
      {Sprintf("%05s", "ab"), "000ab"},
      {Sprintf("%.2s", "héllo"), "hé"},
      {Sprintf("%4s|", "é"), "   é|"},
      {Sprintf("%q", "a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\x01\""},
      {Sprintf("%q", "héllo"), "\"héllo\""},
      {Sprintf("%+q", "héllo"), "\"h\\u00e9llo\""},
      {Sprintf("%+q", "\xf0\x9f\x98\x80"), "\"\\U0001f600\""},
      {Sprintf("%q", "\xff"), "\"\\xff\""},
      {Sprintf("%q", "\x7f"), "\"\\x7f\""},
      {Sprintf("%q", "\u2028"), "\"\\u2028\""},
      {Sprintf("%#q", "abc"), "`abc`"},
      {Sprintf("%#q", "a`b"), "\"a`b\""},
      {Sprintf("%#q", "a\nb"), "\"a\\nb\""},
      {Sprintf("%x", "hi"), "6869"},
      {Sprintf("%X", "hi"), "6869"},
      {Sprintf("% x", "hi!"), "68 69 21"},
      {Sprintf("%#x", "hi"), "0x6869"},
      {Sprintf("% #x", "hi"), "0x68 0x69"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%v", 'c' == 'c'), "true"},
      {Sprintf("%t", false), "false"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%#v", "a\n"), "\"a\\n\""},
      {Sprintf("%+v", "x"), "x"},
      // Unassigned code points and format characters are not printable.
      {Sprintf("%q", "\u0378\u00ad\u0600\U000e0001"), "\"\\u0378\\u00ad\\u0600\\U000e0001\""},
      {Sprintf("%q", "\u00a0\u3000 "), "\"\\u00a0\\u3000 \""},
      {Sprintf("%q", "\u0301\U0001f600"), "\"\u0301\U0001f600\""},
      {Sprintf("%08q", "abc"), "000\"abc\""},
      {Sprintf("%5x|", ""), "     |"},
      {Sprintf("%-8x|", "hi"), "6869    |"},
      {Sprintf("%.1x", "hi"), "68"},
      {Sprintf("%#.1q", "héllo"), "`h`"},
      {Sprintf("%#.2v", "a\tb"), "\"a\\t\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, Floats) {
  // 1.25 is exact in binary, so %.1f meets a true tie and rounds to the even digit, 1.2; the
  // double nearest to 1.35 lies slightly above it and gives 1.4. Under %v 123456 stays plain while
  // 1e6 becomes 1e+06, and at the small end 0.0001 stays plain while 0.00001 becomes 1e-05.
  struct Case {
    // Infinities and NaN are padded with spaces even when zeros are asked for: %08v gives four
    // spaces and then +Inf. The # flag keeps the decimal point and the trailing zeros of %g up to
    // six significant digits, so 1.0 prints as 1.00000 and 123456 as 123456 with a bare point.
    std::string got, want;
  } cases[] = {
      {Sprintf("%.1f", 1.25), "1.2"},
      {Sprintf("%.1f", 1.35), "1.4"},
      {Sprintf("%.2f", 1024.0), "1024.00"},
      {Sprintf("%f", 3.0), "3.000000"},
      {Sprintf("%v", 3.0), "3"},
      {Sprintf("%v", 0.1), "0.1"},
      {Sprintf("%v", 1e6), "1e+06"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%v", 1234567.0), "1.234567e+06"},
      {Sprintf("%v", 0.0001), "0.0001"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%v", 1e100), "1e+100"},
      {Sprintf("%v", -2.5), "-2.5"},
      {Sprintf("%v", 0.1f), "0.1"},
      {Sprintf("%g", 100000.0), "100000"},
      {Sprintf("%.3g", 3.14159), "3.14"},
      {Sprintf("%e", 1234.5), "1.234500e+03"},
      {Sprintf("%8.2f|", 3.14159), "    3.14|"},
      {Sprintf("%08.2f", -3.14159), "-0003.14"},
      {Sprintf("%+.1f", 2.0), "+2.0"},
      {Sprintf("%+v", 2.5), "2.5"},
      {Sprintf("%v", std::numeric_limits<double>::infinity()), "+Inf"},
      {Sprintf("%v", -std::numeric_limits<double>::infinity()), "-Inf"},
      {Sprintf("%v", std::nan("")), "NaN"},
      {Sprintf("%05v", std::nan("")), "  NaN"},
      {Sprintf("%d", 1.5), "%!d(float64=1.5)"},
      {Sprintf("% v", std::numeric_limits<double>::infinity()), " Inf"},
      {Sprintf("%+v|%+f", std::nan(""), std::nan("")), "NaN|+NaN"},
      {Sprintf("%08v", std::numeric_limits<double>::infinity()), "    +Inf"},
      {Sprintf("% .1f", 2.0), " 2.0"},
      {Sprintf("%+08.2f", 1.5), "+0001.50"},
      {Sprintf("%08.2f", 1.5), "00001.50"},
      {Sprintf("%-8.2f|", 1.5), "1.50    |"},
      {Sprintf("%#g", 1.0), "1.00000"},
      {Sprintf("%#.0f", 2.0), "2."},
      {Sprintf("%#.0e", 1.0), "1.e+00"},
      {Sprintf("%#g|%#g", 123456.0, 1e6), "123456.|1.00000e+06"},
      {Sprintf("%#g", 123456789.0), "1.23456789e+08"},
      {Sprintf("%v", 1e21), "1e+21"},
      {Sprintf("%v", 1e8f), "1e+08"},
      {Sprintf("%v", 16777216.0f), "1.6777216e+07"},
      {Sprintf("%.3v", 3.14159), "3.14"},
      {Sprintf("%G", 1e-7), "1E-07"},
      {Sprintf("%v", -0.0), "-0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, ContainersErrorsAndHooks) {
  // The error must exist before the table, because the rows are formatted while the table is
  // initialised.
  const Error e = NewError("boom");
  // A vector of bytes reads as text under %s and %x but as a list of numbers under %v. For other
  // vectors the verb goes to the elements, so %q quotes a and b separately. Map entries come out
  // in key order.
  struct Case {
    // Operands left over are listed under EXTRA. A lone % or an overlong width takes no operand,
    // so the 1 turns up there, whereas an unknown verb uses its operand up. Sprint puts a space
    // only where neither neighbour is a string, which gives a1 2b; Sprintln separates a and 1 as
    // well.
    std::string got, want;
  } cases[] = {
      {Sprintf("%v", std::vector<std::uint8_t>{1, 2, 3}), "[1 2 3]"},
      {Sprintf("%x", std::vector<std::uint8_t>{0xde, 0xad}), "dead"},
      {Sprintf("%s", std::vector<std::uint8_t>{'o', 'k'}), "ok"},
      {Sprintf("%v", std::vector<int>{1, 2}), "[1 2]"},
      {Sprintf("%q", std::vector<std::string>{"a", "b"}), "[\"a\" \"b\"]"},
      {Sprintf("%v", std::vector<std::string>{}), "[]"},
      {Sprintf("%v", std::map<std::string, int>{{"b", 2}, {"a", 1}}), "map[a:1 b:2]"},
      {Sprintf("%v", std::optional<int>{}), "<nil>"},
      {Sprintf("%v", std::optional<int>{5}), "5"},
      {Sprintf("%v", e), "boom"},
      {Sprintf("%q", e), "\"boom\""},
      {Sprintf("%v", Error()), "<nil>"},
      {Sprintf("%v", nullptr), "<nil>"},
      {Sprintf("%v|%s", Named{}, Named{}), "named<1>|named<1>"},
      {Sprintf("%T", Named{}), "pkg.Named"},
      {Sprintf("%T %T %T", 1, "s", 2.0), "int32 string float64"},
      {Sprintf("%d", Named{}), "%!d(pkg.Named=named<1>)"},
      {Sprintf("%x", Hooked{7}), "hx7"},
      {Sprintf("%d %d", 1), "1 %!d(MISSING)"},
      {Sprintf("%d", 1, "x"), "1%!(EXTRA string=x)"},
      {Sprintf("%", 1), "%!(NOVERB)%!(EXTRA int32=1)"},
      {Sprintf("%!", 1), "%!!(int32=1)"},
      // A bad verb shows the operand by %v under the directive's flags.
      {Sprintf("%5z", 1), "%!z(int32=    1)"},
      {Sprintf("%5.", 1), "%!.(int32=    1)"},
      {Sprintf("%\u00e9", 1), "%!\u00e9(int32=1)"},
      {Sprintf("%\u00e9"), "%!\u00e9(MISSING)"},
      {Sprintf("%12345678901d", 1), "%!(NOVERB)%!(EXTRA int32=1)"},
      // A nil error is Go's nil interface.
      {Sprintf("%s", Error()), "%!s(<nil>)"},
      {Sprintf("%T|%5v|", Error(), Error()), "<nil>|<nil>|"},
      {Sprintf("x", Error(), nullptr), "x%!(EXTRA <nil>, <nil>)"},
      {Sprintf("%T", e), "*errors.errorString"},
      {Sprint("a", 1, 2, "b"), "a1 2b"},
      {Sprintln("a", 1), "a 1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Errorf, WrapsWithW) {
  const Error cause = NewError("hex string without 0x prefix");
  const Error wrapped = Errorf("read ParentHash: %w", cause);
  EXPECT_EQ(wrapped.message(), "read ParentHash: hex string without 0x prefix");
  EXPECT_TRUE(Is(wrapped, cause));
  // The cause is now two links down, so Is has to follow the chain instead of looking at the
  // direct cause alone.
  const Error twice = Errorf("outer: %w", wrapped);
  EXPECT_TRUE(Is(twice, cause));
  // %v copies the text but makes no link, so the message reads like a wrapped one while Is finds
  // nothing.
  const Error notWrapped = Errorf("plain: %v", cause);
  EXPECT_EQ(notWrapped.message(), "plain: hex string without 0x prefix");
  EXPECT_FALSE(Is(notWrapped, cause));
  // Only Errorf knows %w; in Sprintf it is a bad verb and the operand is shown in the marker.
  EXPECT_EQ(Sprintf("%w", cause), "%!w(*errors.errorString=hex string without 0x prefix)");
  // A nil error cannot be wrapped: Go prints the bad-verb form and wraps nothing.
  const Error nilWrap = Errorf("x: %w", Error());
  EXPECT_EQ(nilWrap.message(), "x: %!w(<nil>)");
  EXPECT_TRUE(Unwrap(nilWrap).empty());
}

TEST(FormatFloat, MatchesStrconv) {
  // A prec of -1 asks for the fewest digits that read back as the same value at the size in bits.
  // 2^60 is 1152921504606846976, but 1152921504606847 identifies it, and zeros fill the rest. At
  // 32 bits 2^40 needs even fewer digits, 10995116. With a fixed prec, exact ties go to the even
  // digit: 2.5 becomes 2 and 0.125 becomes 0.12.
  struct Case {
    double v;
    char fmt;
    int prec, bits;
    std::string want;
  } cases[] = {
      {std::ldexp(1.0, 60), 'f', -1, 64, "1152921504606847000"},
      {9.999999999999999e20, 'f', -1, 64, "999999999999999900000"},
      {std::ldexp(1.0, 40), 'f', -1, 32, "1099511600000"},
      {0.000123, 'f', -1, 64, "0.000123"},
      {123.456, 'e', -1, 64, "1.23456e+02"},
      {1.0, 'e', -1, 64, "1e+00"},
      {0.0, 'e', -1, 64, "0e+00"},
      {0.0, 'g', -1, 64, "0"},
      {1e-5, 'g', -1, 64, "1e-05"},
      {123456.0, 'g', -1, 64, "123456"},
      {2.5, 'f', 0, 64, "2"},
      {0.125, 'f', 2, 64, "0.12"},
      {1.5, 'g', 3, 64, "1.5"},
      {std::nan(""), 'f', 2, 64, "NaN"},
      {-std::numeric_limits<double>::infinity(), 'g', -1, 64, "-Inf"},
  };
  for (const auto& c : cases) {
    // The value and format are added to the message because the expected text alone does not tell
    // which row failed.
    EXPECT_EQ(FormatFloat(c.v, c.fmt, c.prec, c.bits), c.want) << c.v << " " << c.fmt;
  }
}

TEST(Quote, MatchesStrconv) {
  EXPECT_EQ(Quote(""), "\"\"");
  EXPECT_EQ(Quote("\a\b\f\r\v"), "\"\\a\\b\\f\\r\\v\"");
  EXPECT_EQ(QuoteToASCII("☺"), "\"\\u263a\"");
  // Backquoted text has no escapes, so a byte that is not UTF-8 cannot be shown in it, while a tab
  // can stand as it is.
  EXPECT_FALSE(CanBackquote("\xff"));
  EXPECT_TRUE(CanBackquote("tab\tok"));
  // The stray byte counts as one rune and the two-byte é as one, so four bytes give three.
  EXPECT_EQ(RuneCount("h\xffé"), 3u);
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_TRUE(IsPrint(0x263A));
  EXPECT_TRUE(IsPrint(0x0301));  // a combining mark
  EXPECT_FALSE(IsPrint(0xA0));
  EXPECT_FALSE(IsPrint(0x0378));  // unassigned
  EXPECT_FALSE(IsPrint(0xFEFF));
  EXPECT_FALSE(IsPrint(0x10FFFF));
}

}  // namespace
}  // namespace ostrim
