/*
 * Pins the exact bytes produced by the terminal, logfmt and JSON formats. Records come from
 * makeRecord with a fixed instant, so expected lines can spell out the time in full. The small
 * types declared first differ in what they offer, such as a String() method, a goFormat overload
 * or described members, and that decides how each format renders them. One test changes the
 * process time zone and puts it back. The last one passes the JSON lines to the jq command, so it
 * needs jq installed and a writable /tmp.
 */
#include "log/formats.h"

#include <gtest/gtest.h>

#include <boost/describe.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "log/logger.h"
#include "test_support.h"

namespace ostrim::log {
namespace {

using testing::fixedInstant;
using testing::makeRecord;

// Fits only uncoloured INFO lines: the coloured format drops the brackets around the level and the
// space after them.
const std::string kHead = "[INFO] [03-07|14:05:09.042] ";

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// A type with a text form of its own.
struct Peer {
  // Both logfmt and JSON use this text for the value; logfmt adds quotes because it contains a
  // space.
  std::string String() const { return "peer 7"; }
};
// A type with only Go-style formatting.
struct Point {
  int x, y;
};
// The plusV flag selects the form with member names. The logfmt and JSON cases expect {X:1 Y:2},
// so both ask for that form.
void goFormat(FmtState& s, const Point& p) {
  s.write(s.spec.plusV ? Sprintf("{X:%d Y:%d}", p.x, p.y) : Sprintf("{%d %d}", p.x, p.y));
}

// Plain records that show their members: JSON writes them as objects of those members.
struct Inner {
  std::string Name;
  std::optional<int> Maybe;
};
// JSON writes the members under these names and in this order, so Name precedes Maybe. Only the
// keys of contexts and maps are sorted.
BOOST_DESCRIBE_STRUCT(Inner, (), (Name, Maybe))
struct Outer {
  int Count = 0;
  std::vector<Inner> Items;
  // JSON writes a vector of bytes as base64 text, not as an array of numbers: {1, 2} becomes
  // "AQI=".
  std::vector<std::uint8_t> Raw;
  std::array<bool, 2> Flags{};
  double Ratio = 0;
};
// Outer has both described members and a goFormat overload. JSON follows the members, while the
// terminal format prints the text outer(3).
BOOST_DESCRIBE_STRUCT(Outer, (), (Count, Items, Raw, Flags, Ratio))
void goFormat(FmtState& s, const Outer& o) { s.write(Sprintf("outer(%d)", o.Count)); }
// A member type that shows nothing at all: JSON has no form for it. One with only Go-style
// formatting is written as that text.
struct Bare {
  int a = 0;
};
struct Opaque {
  Point P;
  Bare B;
};
// The description takes precedence over the type's own text in JSON, so the encoder descends into
// B, finds no form for it and fails the line. P alone would have been written as text.
BOOST_DESCRIBE_STRUCT(Opaque, (), (P, B))
void goFormat(FmtState& s, const Opaque&) { s.write("opaque"); }

// A message is padded to 40 bytes only when context follows, and one separating space comes after
// the padding. "abc" gets 37 spaces plus that separator, 39 bytes get one plus the separator, and
// 40 bytes get the separator alone. Bytes count, not characters: the five-letter message with an
// accented letter takes 6 bytes and gets 34.
TEST(TerminalFormatTest, Lines) {
  const std::string msg40(40, 'm');
  struct Case {
    const char* name;
    Record record;
    std::string want;
  } cases[] = {
      {"no context: no padding, space before newline",
       makeRecord(LvlWarn, "disk almost full"),
       "[WARN] [03-07|14:05:09.042] disk almost full \n"},
      {"padding to 40 bytes", makeRecord(LvlInfo, "abc", {"k", 1}),
       kHead + "abc " + spaces(37) + "k=1\n"},
      {"39 bytes get one space", makeRecord(LvlInfo, std::string(39, 'm'), {"k", 1}),
       kHead + std::string(39, 'm') + "  k=1\n"},
      {"40 bytes get none", makeRecord(LvlInfo, msg40, {"k", 1}), kHead + msg40 + " k=1\n"},
      {"padding counts bytes", makeRecord(LvlInfo, "h\xC3\xA9llo", {"k", 1}),
       kHead + "h\xC3\xA9llo " + spaces(34) + "k=1\n"},
      {"message unquoted", makeRecord(LvlInfo, "a \"b\"\n=c"),
       kHead + "a \"b\"\n=c \n"},
      {"every level", makeRecord(LvlCrit, "m"), "[CRIT] [03-07|14:05:09.042] m \n"},
      {"eror", makeRecord(LvlError, "m"), "[EROR] [03-07|14:05:09.042] m \n"},
      {"dbug", makeRecord(LvlDebug, "m"), "[DBUG] [03-07|14:05:09.042] m \n"},
      {"trace", makeRecord(LvlTrace, "m"), "[TRACE] [03-07|14:05:09.042] m \n"},
      {"unnamed level", makeRecord(Lvl{7}, "m"), "[LVL(7)] [03-07|14:05:09.042] m \n"},
      {"non-text key hides its value", makeRecord(LvlInfo, "m", {7, "v", "k", 1}),
       kHead + "m " + spaces(39) + "LOG_ERROR= k=1\n"},
  };
  // One format object handles every case, so nothing from one line may leak into the next.
  const FormatPtr f = TerminalFormatNoColor();
  for (const Case& c : cases) EXPECT_EQ(f->format(c.record), c.want) << c.name;
}

TEST(TerminalFormatTest, ColouredLinesColourLevelAndKeys) {
  const FormatPtr f = TerminalFormat();
  // The padding is the same 37 spaces as without colour, because the escape sequences do not count
  // towards the width. Keys take the colour of the level, and each is reset before its equals
  // sign.
  EXPECT_EQ(f->format(makeRecord(LvlInfo, "abc", {"k", 1, "j", "x"})),
            "\x1b[32mINFO\x1b[0m[03-07|14:05:09.042] abc " + spaces(37) +
                "\x1b[32mk\x1b[0m=1 \x1b[32mj\x1b[0m=x\n");
  // The key that stands in for a non-text one is coloured like an ordinary key.
  EXPECT_EQ(f->format(makeRecord(LvlInfo, "m", {7, "v"})),
            "\x1b[32mINFO\x1b[0m[03-07|14:05:09.042] m " + spaces(39) +
                "\x1b[32mLOG_ERROR\x1b[0m=\n");
  // Each head ends with the bracket that opens the time, so the loop appends the same rest to all
  // of them.
  const std::pair<Lvl, std::string> heads[] = {
      {LvlCrit, "\x1b[35mCRIT\x1b[0m["}, {LvlError, "\x1b[31mEROR\x1b[0m["},
      {LvlWarn, "\x1b[33mWARN\x1b[0m["}, {LvlDebug, "\x1b[36mDBUG\x1b[0m["},
  };
  for (const auto& [lvl, head] : heads) {
    EXPECT_EQ(f->format(makeRecord(lvl, "m")), head + "03-07|14:05:09.042] m \n");
  }
  // Trace (and any unnamed level) has no colour and renders exactly as the plain format.
  for (const Lvl lvl : {LvlTrace, Lvl{9}}) {
    const Record r = makeRecord(lvl, "m", {"k", 1});
    // Compared with the plain format's output and not with a literal. The context pair is there so
    // that uncoloured keys are covered as well.
    EXPECT_EQ(f->format(r), TerminalFormatNoColor()->format(r));
  }
}

// Floats get three decimals. 0.0625 is exact in binary, so it is a true tie between 0.062 and
// 0.063 and goes to the even digit. 0.1f is slightly more than 0.1 once widened to double, which
// three decimals hide.
TEST(LogfmtTest, Values) {
  const Time t = Time::UTC(fixedInstant());
  // For text, a space, an equals sign, a quote or a control character such as a newline makes the
  // value quoted. A backslash is doubled but does not cause quotes by itself. Invalid UTF-8 passes
  // through in an unquoted value and turns into U+FFFD only when something else forces quoting, as
  // in the pair of cases with 0xFF.
  struct Case {
    const char* name;
    // The offset of the zoned case is -5 * 3600 - 30 * 60 = -19800 seconds, so 14:05:09 UTC shows
    // as 08:35:09-0530. Map keys come out sorted, although "b" is given first.
    Value v;
    std::string want;
  } cases[] = {
      {"float", 1.5, "1.500"},
      {"float rounds", 2.0 / 3.0, "0.667"},
      {"float tie to even", 0.0625, "0.062"},
      {"float32 widened", 0.1f, "0.100"},
      {"negative zero", -0.0, "-0.000"},
      {"nan", std::nan(""), "NaN"},
      {"inf", std::numeric_limits<double>::infinity(), "+Inf"},
      {"-inf", -std::numeric_limits<double>::infinity(), "-Inf"},
      {"int", -42, "-42"},
      {"int64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {"uint64 max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {"true", true, "true"},
      {"false", false, "false"},
      {"null", nullptr, "nil"},
      {"no error", ostrim::Error(), "nil"},
      {"plain text", "abc", "abc"},
      {"empty text", "", ""},
      {"space", "a b", "\"a b\""},
      {"backslash only: escaped, unquoted", "a\\b", "a\\\\b"},
      {"equals", "a=b", "\"a=b\""},
      {"quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"newline, return, tab", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {"other control characters quote unescaped", "a\x01z", "\"a\x01z\""},
      {"invalid UTF-8 kept when nothing else matters", "a\xFFz", "a\xFFz"},
      {"invalid UTF-8 replaced when quoting", "a \xFFz", "\"a \xEF\xBF\xBDz\""},
      {"valid UTF-8 kept", "h\xC3\xA9 ll\xE2\x80\xA8o", "\"h\xC3\xA9 ll\xE2\x80\xA8o\""},
      {"utc time", t, "2024-03-07T14:05:09+0000"},
      {"zoned time", Time::InZone(fixedInstant(), -5 * 3600 - 30 * 60), "2024-03-07T08:35:09-0530"},
      {"error", NewError("boom bang"), "\"boom bang\""},
      {"level", LvlDebug, "dbug"},
      {"unnamed level", Lvl{7}, "lvl(7)"},
      {"text form", Peer{}, "\"peer 7\""},
      {"default form", Point{1, 2}, "\"{X:1 Y:2}\""},
      {"map", Ctx{{"b", 2}, {"a", "x"}}, "\"map[a:x b:2]\""},
      {"bytes", std::vector<std::uint8_t>{1, 2}, "\"[1 2]\""},
      {"list", Value::Array{1, "a"}, "\"[1 a]\""},
  };
  for (const Case& c : cases) EXPECT_EQ(formatLogfmtValue(c.v), c.want) << c.name;
}

// Calls the escaping step directly, without a Value around the text.
TEST(LogfmtTest, EscapeStringReturnsPlainTextUnchanged) {
  EXPECT_EQ(escapeString("plain"), "plain");
  EXPECT_EQ(escapeString("a\\b"), "a\\\\b");
  // Empty text stays empty and gets no pair of quotes.
  EXPECT_EQ(escapeString(""), "");
  EXPECT_EQ(escapeString(" "), "\" \"");
  // The byte 0x7F passes unquoted, unlike 0x01 in the cases above.
  EXPECT_EQ(escapeString("\x7F"), "\x7F");
}

TEST(TimeLayoutTest, LocalTimesUseTheProcessZone) {
  const char* old = std::getenv("TZ");
  // The text is copied before setenv, which may overwrite or free what getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "XYZ-3", 1);  // three hours east of UTC, abbreviation XYZ
  ::tzset();
  // Local stores no offset to compare here; what matters is the zone in force while the four
  // append calls run, so they all stay between the two tzset calls.
  const Time local = Time::Local(fixedInstant());
  std::string term, value, rfc, text;
  appendTerminalTime(term, local);
  appendValueTime(value, local);
  appendRfc3339Nano(rfc, local);
  appendTimeString(text, local);
  // An unset TZ must become unset again, since an empty value has a meaning of its own. The checks
  // follow only after the old zone is back.
  if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
  // 14:05:09 UTC plus three hours is 17:05:09 in each layout; only the value layout drops the
  // milliseconds.
  EXPECT_EQ(term, "03-07|17:05:09.042");
  EXPECT_EQ(value, "2024-03-07T17:05:09+0300");
  EXPECT_EQ(rfc, "2024-03-07T17:05:09.042+03:00");
  EXPECT_EQ(text, "2024-03-07 17:05:09.042 +0300 XYZ");
}

TEST(TimeLayoutTest, TerminalTimeTruncatesMilliseconds) {
  std::string out;
  // 42 ms plus 999 µs is 42.999 ms. Rounding would print .043, truncation keeps .042.
  appendTerminalTime(out, Time::UTC(fixedInstant() + std::chrono::microseconds(999)));
  EXPECT_EQ(out, "03-07|14:05:09.042");
  // The function appends to what is already there, so the buffer has to be emptied before it is
  // used again.
  out.clear();
  appendTerminalTime(out, Time::UTC(std::chrono::sys_days{std::chrono::year{2024} /
                                                         std::chrono::January / 1}));
  EXPECT_EQ(out, "01-01|00:00:00.000");
}

// Shared by the JSON tests. The jq test leaves name and want empty, because it compares what jq
// prints instead.
struct JsonCase {
  const char* name;
  Record record;
  std::string want;
};

// Context pairs and the record's own members share one object sorted by key bytes, so the empty
// key and "LOG_ERROR" come before "lvl". On a repeated key the later pair wins, even over "msg" or
// "t". A value under a non-text key moves to the empty key, with the complaint under "LOG_ERROR".
TEST(JsonFormatTest, Lines) {
  const std::string tail = R"j("lvl":"info","msg":"m","t":"2024-03-07T14:05:09.042Z"})j";
  // Some kinds depend on where they stand. A null directly in the context becomes the text <nil>,
  // but inside a map it is a real null; a level becomes its name in the context, but the number 3
  // inside a list. The 32-bit 0.1 prints as 0.1, not as its longer widened value. When encoding
  // fails, the whole line is replaced by the error object, without a newline.
  JsonCase cases[] = {
      {"sorted keys", makeRecord(LvlInfo, "abc", {"a", true}),
       R"j({"a":true,"lvl":"info","msg":"abc","t":"2024-03-07T14:05:09.042Z"})j" "\n"},
      {"non-text key", makeRecord(LvlInfo, "m", {7, "v"}),
       R"j({"":"v","LOG_ERROR":"7 is not a string key",)j" + tail + "\n"},
      {"map key", makeRecord(LvlInfo, "m", {Ctx{{"k", 1}}, 2}),
       R"j({"":2,"LOG_ERROR":"map[k:1] is not a string key",)j" + tail + "\n"},
      {"later pair wins, context replaces record members",
       makeRecord(LvlInfo, "m", {"k", 1, "k", 2, "msg", "mine", "t", 0}),
       R"j({"k":2,"lvl":"info","msg":"mine","t":0})j" "\n"},
      {"escaping", makeRecord(LvlInfo, "<b>&\"\\\n\x01\xE2\x80\xA8\xFF", {}),
       R"j({"lvl":"info","msg":"\u003cb\u003e\u0026\"\\\n\u0001\u2028\ufffd","t":"2024-03-07T14:05:09.042Z"})j" "\n"},
      {"value kinds",
       makeRecord(LvlDebug, "m",
                  {"null", nullptr, "err", NewError("boom"), "lvl7", Lvl{7}, "lvlname", LvlWarn,
                   "time", Time::InZone(fixedInstant(), 3600), "u", std::uint64_t{18446744073709551615ULL},
                   "f", 1.5, "f32", 0.1f, "big", 1e21, "s", "x y", "b", Bytes{{1, 2, 3, 4}},
                   "peer", Peer{}, "pt", Point{1, 2}, "map", Ctx{{"z", 1}, {"a", nullptr}},
                   "list", Value::Array{1, "a", LvlInfo}}),
       R"j({"b":"AQIDBA==","big":1e+21,"err":"boom","f":1.5,"f32":0.1,"list":[1,"a",3],)j"
       R"j("lvl":"dbug","lvl7":"lvl(7)","lvlname":"warn","map":{"a":null,"z":1},"msg":"m",)j"
       R"j("null":"\u003cnil\u003e","peer":"peer 7","pt":"{X:1 Y:2}","s":"x y",)j"
       R"j("t":"2024-03-07T14:05:09.042Z","time":"2024-03-07T15:05:09+0100",)j"
       R"j("u":18446744073709551615})j" "\n"},
      {"not-a-number: only the error object, no newline", makeRecord(LvlInfo, "m", {"x", std::nan("")}),
       R"j({"LOG_ERROR":"json: unsupported value: NaN"})j"},
  };
  const FormatPtr f = JsonFormat();
  for (const JsonCase& c : cases) EXPECT_EQ(f->format(c.record), c.want) << c.name;
}

TEST(JsonFormatTest, RecordsAndLazyValues) {
  const std::string tail = R"j("lvl":"info","msg":"m","t":"2024-03-07T14:05:09.042Z"})j";
  const Outer outer{3, {{"a", 1}, {"b<", std::nullopt}}, {1, 2}, {true, false}, 0.5};
  // Only Ratio is spoiled, which shows that a bad number deep inside a member also fails the line.
  Outer nan;
  nan.Ratio = std::nan("");
  // An empty optional becomes null and an empty byte vector an empty string. The format does not
  // evaluate lazy values itself, so one that reaches it is an unsupported type; LazyHandler has to
  // run earlier in the chain.
  JsonCase cases[] = {
      {"record as an object of its members", makeRecord(LvlInfo, "m", {"o", outer}),
       R"j({"lvl":"info","msg":"m","o":{"Count":3,"Items":[{"Name":"a","Maybe":1},)j"
       R"j({"Name":"b\u003c","Maybe":null}],"Raw":"AQI=","Flags":[true,false],"Ratio":0.5},)j"
       R"j("t":"2024-03-07T14:05:09.042Z"})j" "\n"},
      {"records inside lists and maps", makeRecord(LvlInfo, "m", {"l", Value::Array{Outer{}}}),
       R"j({"l":[{"Count":0,"Items":[],"Raw":"","Flags":[false,false],"Ratio":0}],)j" + tail +
           "\n"},
      {"a member without a JSON form fails the line", makeRecord(LvlInfo, "m", {"x", Opaque{}}),
       R"j({"LOG_ERROR":"json: unsupported type: log.Bare"})j"},
      {"a member with Go-style text only", makeRecord(LvlInfo, "m", {"x", Value::Array{Point{1, 2}}}),
       R"j({"lvl":"info","msg":"m","t":"2024-03-07T14:05:09.042Z","x":["{X:1 Y:2}"]})j" "\n"},
      {"a NaN member fails the line", makeRecord(LvlInfo, "m", {"x", nan}),
       R"j({"LOG_ERROR":"json: unsupported value: NaN"})j"},
      {"an unevaluated lazy value fails the line", makeRecord(LvlInfo, "m", {"x", Lazy([] { return 1; })}),
       R"j({"LOG_ERROR":"json: unsupported type: log.Lazy"})j"},
      {"a lazy value inside a list too", makeRecord(LvlInfo, "m", {"x", Value::Array{Lazy()}}),
       R"j({"LOG_ERROR":"json: unsupported type: log.Lazy"})j"},
  };
  const FormatPtr f = JsonFormat();
  for (const JsonCase& c : cases) EXPECT_EQ(f->format(c.record), c.want) << c.name;
  // The terminal format keeps the record's own text.
  EXPECT_NE(TerminalFormatNoColor()->format(makeRecord(LvlInfo, "m", {"o", outer})).find("o=outer(3)"),
            std::string::npos);
}

TEST(JsonFormatTest, RecordTimeKeepsItsZoneAndNanoseconds) {
  Record r = makeRecord(LvlInfo, "m");
  // 42 ms plus 100 µs gives .0421, with trailing zeros dropped. The offset of 19800 seconds moves
  // 14:05 to 19:35 and prints as +05:30.
  r.time = Time::InZone(fixedInstant() + std::chrono::microseconds(100), 5 * 3600 + 1800);
  EXPECT_EQ(JsonFormat()->format(r),
            R"j({"lvl":"info","msg":"m","t":"2024-03-07T19:35:09.0421+05:30"})j" "\n");
  // Taking away the 42 ms leaves a whole second, for which no fraction is written at all.
  r.time = Time::UTC(fixedInstant() - std::chrono::milliseconds(42));
  // The false argument leaves off the final newline.
  EXPECT_EQ(JsonFormatEx(JsonMarshal, false)->format(r),
            R"({"lvl":"info","msg":"m","t":"2024-03-07T14:05:09Z"})");
}

TEST(JsonFormatTest, UsesTheGivenEncoder) {
  // The encoder receives fields that are already merged and sorted, although "b" was given before
  // "a". The newline comes from the format, as the true argument asks, and not from the encoder.
  const FormatPtr f = JsonFormatEx(
      [](std::span<const JsonField> fields, std::string& out) {
        for (const JsonField& field : fields) out += std::string(field.key) + ";";
        return ostrim::Error();
      },
      true);
  EXPECT_EQ(f->format(makeRecord(LvlInfo, "m", {"b", 1, "a", 2})), "a;b;lvl;msg;t;\n");
}

// The lines must be JSON that an independent parser accepts, with the values it should see.
TEST(JsonFormatTest, LinesParseWithJq) {
  std::string lines;
  const FormatPtr f = JsonFormat();
  for (const JsonCase& c : std::initializer_list<JsonCase>{
           {"", makeRecord(LvlInfo, "<tag> & \"quotes\"\n\t\x01 \xE2\x80\xA8 \xFF", {"a", true}), ""},
           {"", makeRecord(LvlWarn, "m", {7, "v", "n", -12, "f", 2.5, "t2", Time::UTC(fixedInstant())}), ""},
           {"", makeRecord(LvlError, "m", {"list", Value::Array{1, "x"}, "b", Bytes{{255}}}), ""},
       }) {
    lines += f->format(c.record);
  }
  // mkstemp writes the chosen name over the X characters, so this has to be a writable array.
  char path[] = "/tmp/log-json-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ::close(fd);
  // jq prints one compact array per input line, with null for each absent key. Its error output
  // joins the same pipe, so a parse failure shows up in the assertion message.
  const std::string cmd =
      std::string("jq -c '[.lvl, .msg, .a, .n, .f, .t2, .list, .b, .\"\", .LOG_ERROR]' ") + path +
      " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Called after reading to the end of the output. The status is also nonzero when the shell
  // cannot find jq.
  const int status = ::pclose(p);
  // Removed before the status is asserted, so a failure in jq does not leave the file behind.
  std::remove(path);
  ASSERT_EQ(status, 0) << out;
  // The escapes must decode to the original text: U+2028 returns as itself, 0xFF as U+FFFD, and
  // the single byte 255 stays as the base64 text "/w==".
  EXPECT_EQ(out,
            "[\"info\",\"<tag> & \\\"quotes\\\"\\n\\t\\u0001 \xE2\x80\xA8 \xEF\xBF\xBD\",true,null,null,null,null,null,null,null]\n"
            "[\"warn\",\"m\",null,-12,2.5,\"2024-03-07T14:05:09+0000\",null,null,\"v\",\"7 is not a string key\"]\n"
            "[\"eror\",\"m\",null,null,null,null,[1,\"x\"],\"/w==\",null,null]\n");
}

}  // namespace
}  // namespace ostrim::log
