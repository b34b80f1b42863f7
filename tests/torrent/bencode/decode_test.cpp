/*
 * Decodes bencode text into integers, strings, containers, described records, dynamic values and
 * raw bytes, and pins both the results and the exact error texts. Most tests go through Unmarshal,
 * which takes one complete value; the stream tests drive a Decoder, over a Scanner or a reader,
 * that can be called repeatedly. The same input may be judged differently by target: typed maps
 * take unsorted keys that a dynamic value refuses, and raw targets receive bytes whose numbers
 * would not parse. The last group bounds nesting, declared lengths and digit runs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "torrent/bencode/bencode.h"

namespace torrent::bencode {
namespace {

using ostrim::As;
using ostrim::Is;

// Record target whose tags cover the option combinations used below: a plain key, an
// omitted-when-empty optional, and two fields whose type mismatches are swallowed.
struct Sample {
  std::int64_t CreationDate = 0;
  std::string Name;
  std::vector<std::int64_t> Nums;
  std::optional<bool> Private;
};
// Describes the members for reflection; the tag table below pairs each member name with its
// dictionary key and options, so the two lists must agree on spelling.
BOOST_DESCRIBE_STRUCT(Sample, (), (CreationDate, Name, Nums, Private))
constexpr std::array<FieldTag, 4> kSampleTags{{
    {"CreationDate", "creation date,omitempty,ignore_unmarshal_type_error"},
    {"Name", "name"},
    {"Nums", "nums,ignore_unmarshal_type_error"},
    {"Private", "private,omitempty"},
}};
// Found by argument-dependent lookup: the pointer serves only to select the overload by type, and
// its value is not used.
constexpr std::span<const FieldTag> bencodeTags(const Sample*) { return kSampleTags; }

// Keeps the raw bytes it is given.
struct Raw {
  // Copied out of the span, so it can be compared after the decoder has returned.
  std::string got;
  Error UnmarshalBencode(std::span<const std::uint8_t> raw) {
    got.assign(raw.begin(), raw.end());
    return {};
  }
};

// Fails on whatever it is given, to show how a type's own error is wrapped. goTypeName supplies
// the name that appears in that wrapped message.
struct Refuses {
  Error UnmarshalBencode(std::span<const std::uint8_t>) { return ostrim::NewError("no thanks"); }
  static std::string_view goTypeName() { return "bencode_test.Refuses"; }
};

// Gives null when the error is of another kind, so callers assert on it before reading Offset.
const SyntaxError* syntax(const Error& err) { return As<SyntaxError>(err); }

TEST(Unmarshal, IntegerAndTrailingBytes) {
  std::int64_t v = 0;
  ASSERT_FALSE(Unmarshal("i5e", &v));
  EXPECT_EQ(v, 5);
  // One byte follows the complete value i5e, and it is reported with a count instead of being
  // ignored.
  const Error err = Unmarshal("i5ex", &v);
  const auto* trailing = As<ErrUnusedTrailingBytes>(err);
  ASSERT_NE(trailing, nullptr);
  EXPECT_EQ(trailing->NumUnusedBytes, 1);
  EXPECT_EQ(err.message(), "1 unused trailing bytes");
}

TEST(Unmarshal, IntegerForms) {
  for (const char* bad : {"i-0e", "i00e", "i05e", "i+5e"}) {
    std::int64_t v = 0;
    const Error err = Unmarshal(bad, &v);
    EXPECT_EQ(err.message(), "invalid leading digit") << bad;
    EXPECT_TRUE(Is(err, ErrInvalidLeadingDigit())) << bad;
  }
  std::int64_t v = 7;
  ASSERT_FALSE(Unmarshal("i0e", &v));
  EXPECT_EQ(v, 0);
  ASSERT_FALSE(Unmarshal("i-5e", &v));
  EXPECT_EQ(v, -5);

  // No digits at all is a parse failure for an integer, but the bool below accepts the same text
  // and becomes true; of the two inputs tried there, only 0 gives false.
  const Error empty = Unmarshal("ie", &v);
  ASSERT_NE(syntax(empty), nullptr) << empty.message();
  EXPECT_EQ(syntax(empty)->Offset, 0);
  EXPECT_EQ(empty.message(),
            "bencode: syntax error (offset: 0): strconv.ParseInt: parsing \"\": invalid syntax");
  bool b = false;
  ASSERT_FALSE(Unmarshal("ie", &b));
  EXPECT_TRUE(b);
  ASSERT_FALSE(Unmarshal("i0e", &b));
  EXPECT_FALSE(b);
}

TEST(Unmarshal, IntegerWidths) {
  std::int8_t small = 0;
  // 300 is a well-formed number that does not fit int8 (maximum 127), so the error is a type
  // mismatch. A negative number for an unsigned target is instead a syntax error, as the next case
  // shows.
  const Error err = Unmarshal("i300e", &small);
  const auto* mismatch = As<UnmarshalTypeError>(err);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->BencodeTypeName, "int");
  EXPECT_EQ(err.message(), "can't unmarshal a bencode int into a int8");

  std::uint64_t u = 0;
  const Error neg = Unmarshal("i-1e", &u);
  ASSERT_NE(syntax(neg), nullptr);
  EXPECT_EQ(syntax(neg)->Offset, 0);
  ASSERT_FALSE(Unmarshal("i18446744073709551615e", &u));
  EXPECT_EQ(u, std::numeric_limits<std::uint64_t>::max());

  std::int64_t big = 0;
  // Twenty nines are about 1e20, beyond the int64 maximum of about 9.2e18.
  const Error range = Unmarshal("i99999999999999999999e", &big);
  ASSERT_NE(syntax(range), nullptr);
  EXPECT_EQ(range.message(),
            "bencode: syntax error (offset: 0): strconv.ParseInt: parsing "
            "\"99999999999999999999\": value out of range");
  // Overflow is reported before a later bad character is seen.
  EXPECT_EQ(Unmarshal("i99999999999999999999xe", &big).message(),
            "bencode: syntax error (offset: 0): strconv.ParseInt: parsing "
            "\"99999999999999999999x\": value out of range");
  // Here the bad character comes before any overflow, so the text is invalid rather than out of
  // range.
  EXPECT_EQ(Unmarshal("i1x9e", &big).message(),
            "bencode: syntax error (offset: 0): strconv.ParseInt: parsing \"1x9\": invalid syntax");
}

TEST(Unmarshal, Strings) {
  std::string s = "old";
  EXPECT_EQ(Unmarshal("03:abc", &s).message(), "invalid leading digit");
  ASSERT_FALSE(Unmarshal("0:", &s));
  EXPECT_EQ(s, "");
  const Error neg = Unmarshal("-3:abc", &s);
  ASSERT_NE(syntax(neg), nullptr);
  EXPECT_EQ(neg.message(), "bencode: syntax error (offset: 0): unknown value type '-'");

  // Offset 5 is the two header bytes plus the three body bytes that were there. With no body at
  // all, the next case stops at offset 2 and reports a plain unexpected EOF.
  const Error part = Unmarshal("5:abc", &s);
  ASSERT_NE(syntax(part), nullptr);
  EXPECT_EQ(syntax(part)->Offset, 5);
  EXPECT_EQ(part.message(),
            "bencode: syntax error (offset: 5): unexpected I/O error: unexpected EOF");
  const Error none = Unmarshal("5:", &s);
  ASSERT_NE(syntax(none), nullptr);
  EXPECT_EQ(syntax(none)->Offset, 2);
  EXPECT_EQ(none.message(), "bencode: syntax error (offset: 2): unexpected EOF");

  std::int64_t i = 0;
  EXPECT_EQ(Unmarshal("3:abc", &i).message(), "can't unmarshal a bencode string into a int64");
  std::string fromInt;
  EXPECT_EQ(Unmarshal("i1e", &fromInt).message(), "can't unmarshal a bencode int into a string");
}

TEST(Unmarshal, StringLengthLimit) {
  std::string s;
  Decoder limited(std::string_view("11:hello world"));
  limited.MaxStrLen = 10;
  EXPECT_EQ(limited.Decode(&s).message(), "parsed string length 11 exceeds limit (10)");
  // The default limit is 2^27 - 1, so 2^27 is the first length refused. The input has no body, yet
  // the limit is what gets reported: the length is checked before the body is read.
  EXPECT_EQ(Unmarshal("134217728:", &s).message(),
            "parsed string length 134217728 exceeds limit (134217727)");
  Value v;
  EXPECT_EQ(Unmarshal("134217728:", &v).message(),
            "parsed string length 134217728 exceeds limit (134217727)");
}

TEST(Unmarshal, BooleanWords) {
  struct Case {
    const char* in;
    bool want;
  };
  for (const Case& c : {Case{"1:1", true}, Case{"4:TRUE", true}, Case{"1:f", false},
                        Case{"5:False", false}, Case{"3:yes", true}, Case{"0:", false},
                        Case{"i7e", true}}) {
    // Starts as the opposite of the expected result, so a decode that leaves the target untouched
    // fails.
    bool b = !c.want;
    ASSERT_FALSE(Unmarshal(c.in, &b)) << c.in;
    EXPECT_EQ(b, c.want) << c.in;
  }
}

TEST(Unmarshal, ByteTargets) {
  std::vector<std::uint8_t> bytes{9};
  ASSERT_FALSE(Unmarshal("3:abc", &bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  std::array<std::uint8_t, 4> arr{1, 2, 3, 4};
  // A byte array is overwritten from the front: two bytes leave 3 and 4 in place, and six bytes
  // lose the last two. Integer arrays differ, since their unused tail is zeroed.
  ASSERT_FALSE(Unmarshal("2:xy", &arr));
  EXPECT_EQ(arr, (std::array<std::uint8_t, 4>{'x', 'y', 3, 4}));
  ASSERT_FALSE(Unmarshal("6:abcdef", &arr));
  EXPECT_EQ(arr, (std::array<std::uint8_t, 4>{'a', 'b', 'c', 'd'}));
}

TEST(Unmarshal, EmptyInputAndEndMarker) {
  std::int64_t i = 0;
  // Empty input is a clean end for a typed target, but an unexpected one for dynamic and raw
  // targets.
  EXPECT_EQ(Unmarshal("", &i), io::ErrEOF());
  Value v;
  EXPECT_EQ(Unmarshal("", &v), io::ErrUnexpectedEOF());
  Bytes raw;
  EXPECT_EQ(Unmarshal("", &raw), io::ErrUnexpectedEOF());
  const Error e = Unmarshal("e", &i);
  ASSERT_NE(syntax(e), nullptr);
  EXPECT_EQ(e.message(), "bencode: syntax error (offset: 0): unexpected 'e'");
  EXPECT_EQ(Unmarshal("e", &raw).message(), "bencode: syntax error (offset: 0): unexpected 'e'");
  EXPECT_EQ(Unmarshal("x", &i).message(), "bencode: syntax error (offset: 0): unknown value type 'x'");
  EXPECT_EQ(Unmarshal("\xff", &v).message(),
            "bencode: syntax error (offset: 0): unknown value type '\\u00ff'");
}

TEST(Unmarshal, InvalidArgument) {
  Decoder d(std::string_view("i1e"));
  EXPECT_EQ(d.Decode(nullptr).message(), "bencode: Unmarshal(nil)");
  // A typed null pointer is refused as well, and the message names the pointed-to type.
  std::int64_t* none = nullptr;
  EXPECT_EQ(d.Decode(none).message(), "bencode: Unmarshal(nil *int64)");
}

TEST(Decoder, ConsecutiveValuesOnAStream) {
  const std::string input = "d1:ai1eei7e";
  io::BytesReader plain(input);
  // Exposes nothing but Read, so single-byte reads and push-back have to come from the Scanner.
  struct OnlyRead final : io::Reader {
    io::Reader& r;
    explicit OnlyRead(io::Reader& r) : r(r) {}
    io::IoResult Read(std::span<std::uint8_t> b) override { return r.Read(b); }
  } only(plain);
  Scanner scanner(only);
  Decoder d(scanner);
  Bytes raw;
  // The first value takes 8 bytes and must leave the stream exactly at i7e. Offset counts across
  // calls, ending at 8 + 3 = 11, and a further call finds a clean end.
  ASSERT_FALSE(d.Decode(&raw));
  EXPECT_EQ(raw.view(), "d1:ai1ee");
  std::int64_t i = 0;
  ASSERT_FALSE(d.Decode(&i));
  EXPECT_EQ(i, 7);
  EXPECT_EQ(d.Offset, static_cast<std::int64_t>(input.size()));
  EXPECT_EQ(d.Decode(&i), io::ErrEOF());
}

// Dynamic strings read from a stream take what arrives, in small steps, and say how much that was.
TEST(Decoder, DynamicStringsOnAStream) {
  struct Case {
    std::string in;
    std::string want;  // value, or error text
  };
  const std::string big(200000, 'x');
  const std::vector<Case> cases{
      {"5:abcde", "abcde"},
      {"5:ab", "read 2 bytes expected 5"},
      {"200000:" + big, big},
      {"200001:" + big, "read 200000 bytes expected 200001"},
  };
  for (const Case& c : cases) {
    io::BytesReader r(c.in);
    Scanner s(r);
    Decoder d(s);
    Value v;
    const Error err = d.Decode(&v);
    // The string is read only on success, because a failed decode may leave no string in v.
    const std::string got = err ? err.message() : *v.AsString();
    EXPECT_EQ(got, c.want) << c.in.substr(0, 10);
  }
  // A failure of the stream itself passes through unchanged.
  struct Broken final : io::Reader {
    int calls = 0;
    io::IoResult Read(std::span<std::uint8_t> b) override {
      // Hands out "3:a" one byte per call and fails on the fourth call, in the middle of the
      // string body. The result must be that failure, not a message about 1 byte of 3 having been
      // read.
      if (++calls <= 3) {
        b[0] = "3:a"[calls - 1];
        return {1, {}};
      }
      return {0, ostrim::NewError("link down")};
    }
  } broken;
  Scanner s(broken);
  Decoder d(s);
  Value v;
  EXPECT_EQ(d.Decode(&v).message(), "link down");
}

TEST(Scanner, OneBytePushBack) {
  io::BytesReader r(std::string_view("ab"));
  Scanner s(r);
  ASSERT_EQ(*s.ReadByte(), 'a');
  // Only one byte can be pushed back; another read is needed before the next push-back.
  ASSERT_FALSE(s.UnreadByte());
  EXPECT_EQ(s.UnreadByte().message(), "byte already unread");
  EXPECT_EQ(*s.ReadByte(), 'a');
  EXPECT_EQ(*s.ReadByte(), 'b');
  EXPECT_EQ(s.ReadByte().error(), io::ErrEOF());
}

TEST(Unmarshal, Lists) {
  // A vector takes the length of the list, while a fixed array zeroes what the list does not reach
  // and drops what does not fit.
  std::vector<std::int64_t> seq{5, 5, 5};
  ASSERT_FALSE(Unmarshal("li1ei2ee", &seq));
  EXPECT_EQ(seq, (std::vector<std::int64_t>{1, 2}));
  std::array<std::int64_t, 3> three{9, 9, 9};
  ASSERT_FALSE(Unmarshal("li1ei2ee", &three));
  EXPECT_EQ(three, (std::array<std::int64_t, 3>{1, 2, 0}));
  std::array<std::int64_t, 1> one{};
  ASSERT_FALSE(Unmarshal("li1ei2ee", &one));
  EXPECT_EQ(one[0], 1);
  std::int64_t plain = 0;
  // A list goes into a scalar only when it has a single element: li7ee gives 7, two elements are a
  // mismatch.
  EXPECT_EQ(Unmarshal("li1ei2ee", &plain).message(), "can't unmarshal a bencode list into a int64");
  ASSERT_FALSE(Unmarshal("li7ee", &plain));
  EXPECT_EQ(plain, 7);
  std::vector<Value> dyn;
  ASSERT_FALSE(Unmarshal("li1ee", &dyn));
  ASSERT_EQ(dyn.size(), 1u);
  EXPECT_EQ(dyn[0], Value(1));
  std::vector<std::string> empty{"x"};
  ASSERT_FALSE(Unmarshal("le", &empty));
  EXPECT_TRUE(empty.empty());
}

TEST(Unmarshal, ElementsDecodedInPlace) {
  // The existing element is reused rather than rebuilt, so a field whose key is absent from the
  // input keeps its old value.
  std::vector<Sample> recs(1);
  recs[0].Name = "kept";
  ASSERT_FALSE(Unmarshal("ld13:creation datei3eee", &recs));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].CreationDate, 3);
  EXPECT_EQ(recs[0].Name, "kept");
}

TEST(Unmarshal, DynamicValues) {
  Value v;
  ASSERT_FALSE(Unmarshal("d1:ai1e1:bl3:xyzi-2eee", &v));
  const Value want(Value::Dict{{"a", Value(1)}, {"b", Value(Value::List{Value("xyz"), Value(-2)})}});
  EXPECT_EQ(v, want);

  // Too large for int64, so the dynamic value falls back to a big integer instead of failing as
  // the typed target does.
  ASSERT_FALSE(Unmarshal("i99999999999999999999e", &v));
  ASSERT_NE(v.AsBigInt(), nullptr);
  EXPECT_EQ(v.AsBigInt()->String(), "99999999999999999999");
  ASSERT_FALSE(Unmarshal("i-99999999999999999999e", &v));
  EXPECT_EQ(v.TypeName(), "*big.Int");

  // Offset 7 is where the second key starts, after d, 1:b and i1e. Keys must strictly ascend, so
  // the duplicate in the next case is refused too.
  const Error unsorted = Unmarshal("d1:bi1e1:ai2ee", &v);
  ASSERT_NE(syntax(unsorted), nullptr);
  EXPECT_EQ(unsorted.message(), "bencode: syntax error (offset: 7): dict keys unsorted: \"a\" <= \"b\"");
  EXPECT_NE(syntax(Unmarshal("d1:ai1e1:ai2ee", &v)), nullptr);

  EXPECT_EQ(Unmarshal("di1ei2ee", &v).message(),
            "bencode: syntax error (offset: 4): non-string key in a dict");
  EXPECT_EQ(Unmarshal("d1:ae", &v).message(),
            "bencode: syntax error (offset: 4): dict elem missing value [key=a]");
  EXPECT_EQ(Unmarshal("5:ab", &v).message(), "read 2 bytes expected 5");
  EXPECT_EQ(Unmarshal("i05e", &v).message(), "invalid leading digit");
  // Out of range, then not a number at all: the big-integer fallback refuses it.
  EXPECT_EQ(Unmarshal("i99999999999999999999xe", &v).message(),
            "bencode: syntax error (offset: 0): failed to parse integer");
}

TEST(Unmarshal, DictionariesIntoMapsAndRecords) {
  std::map<std::string, std::int64_t> m;
  // Typed maps do not require sorted keys, and for a repeated key the last value wins.
  ASSERT_FALSE(Unmarshal("d1:bi1e1:ai2ee", &m));
  EXPECT_EQ(m, (std::map<std::string, std::int64_t>{{"a", 2}, {"b", 1}}));
  ASSERT_FALSE(Unmarshal("d1:ai1e1:ai2ee", &m));
  EXPECT_EQ(m["a"], 2);

  Sample s;
  // Fields are matched by tag, so the order of keys in the input does not have to follow the
  // members.
  ASSERT_FALSE(Unmarshal("d4:name1:x13:creation datei9e4:numsli1ei2eee", &s));
  EXPECT_EQ(s.Name, "x");
  EXPECT_EQ(s.CreationDate, 9);
  EXPECT_EQ(s.Nums, (std::vector<std::int64_t>{1, 2}));

  EXPECT_EQ(Unmarshal("d4:namei1ee", &s).message(),
            "parsing value for key \"name\": can't unmarshal a bencode int into a string");
  // A missing value is worded differently for a key the record knows and, in the next case, for
  // one it does not.
  EXPECT_EQ(Unmarshal("d4:namee", &s).message(), "missing value for key \"name\"");
  EXPECT_EQ(Unmarshal("d5:othere", &s).message(), "error parsing value for key \"other\"");
  EXPECT_EQ(Unmarshal("di1ei2ee", &s).message(),
            "error parsing dict key: can't unmarshal a bencode int into a string");
}

TEST(Unmarshal, IgnoredTypeMismatchKeepsGoing) {
  Sample s;
  s.CreationDate = 5;
  ASSERT_FALSE(Unmarshal("d13:creation date3:abc4:name1:xe", &s));
  // The ignored mismatch resets the field to zero instead of keeping the earlier 5, and decoding
  // goes on to the next key.
  EXPECT_EQ(s.CreationDate, 0);
  EXPECT_EQ(s.Name, "x");

  // A mismatch inside a list leaves the rest of the list to be skipped, not misread as keys.
  Sample t;
  // The string is the second of three elements. The decoder must consume i2e and the closing e as
  // well, or the outer dictionary would continue from the wrong place.
  ASSERT_FALSE(Unmarshal("d4:name1:y4:numsli1e3:abci2eee", &t));
  EXPECT_EQ(t.Name, "y");
  ASSERT_FALSE(Unmarshal("d4:numsli1e3:abci2ee4:name1:ze", &t));
  EXPECT_EQ(t.Name, "z");
}

TEST(Unmarshal, UnknownKeysAreDecodedAndDropped) {
  Sample s;
  ASSERT_FALSE(Unmarshal("d5:extrad1:ai1ee4:name1:xe", &s));
  EXPECT_EQ(s.Name, "x");
  // The value of an unknown key is held to the strict dynamic rules, so unsorted keys inside it
  // fail the whole decode, although a typed map would accept them.
  const Error err = Unmarshal("d5:extrad1:bi1e1:ai2ee4:name1:xe", &s);
  ASSERT_NE(syntax(err), nullptr) << err.message();
}

TEST(Unmarshal, DictionaryIntoOtherKinds) {
  std::int64_t i = 4;
  // An empty dictionary has nothing to assign, so a scalar target is left as it was; one entry is
  // enough to make it an error.
  ASSERT_FALSE(Unmarshal("de", &i));
  EXPECT_EQ(i, 4);
  const Error err = Unmarshal("d1:ai1ee", &i);
  EXPECT_EQ(err.message(),
            "parsing bencode dict into int64: can't assign bencode dict items into a int64");
  std::map<std::string, std::int64_t> m;
  ASSERT_FALSE(Unmarshal("de", &m));
  EXPECT_TRUE(m.empty());
}

TEST(Unmarshal, OptionalTargets) {
  Sample s;
  ASSERT_FALSE(Unmarshal("d7:privatei0ee", &s));
  // A value that is present but false must stay distinct from an absent one.
  ASSERT_TRUE(s.Private.has_value());
  EXPECT_FALSE(*s.Private);
  std::optional<std::int64_t> o;
  ASSERT_FALSE(Unmarshal("i3e", &o));
  EXPECT_EQ(o, 3);
}

TEST(Unmarshal, SelfDecodingTypesSeeRawBytes) {
  Raw r;
  ASSERT_FALSE(Unmarshal("d1:ai1ee", &r));
  EXPECT_EQ(r.got, "d1:ai1ee");
  // Raw capture finds where the value ends without applying the leading-zero rule, which is left
  // to the receiving type.
  ASSERT_FALSE(Unmarshal("05:hello", &r));
  EXPECT_EQ(r.got, "05:hello");
  ASSERT_FALSE(Unmarshal("i00e", &r));
  EXPECT_EQ(r.got, "i00e");
  Refuses no;
  const Error err = Unmarshal("i1e", &no);
  ASSERT_NE(As<UnmarshalerError>(err), nullptr);
  EXPECT_EQ(err.message(),
            "bencode: error calling UnmarshalBencode for type bencode_test.Refuses: no thanks");
  // Incomplete input is still refused before the type sees it; offset 4 is the length of the
  // input.
  EXPECT_EQ(Unmarshal("5:ab", &r).message(), "bencode: syntax error (offset: 4): unexpected EOF");
  EXPECT_EQ(Unmarshal("le", &r), Error());
  EXPECT_EQ(r.got, "le");
}

TEST(Bytes, DebugForm) {
  const Bytes b(std::string_view("i5e\n"));
  EXPECT_EQ(ostrim::Sprintf("%#v", b), "bencode.Bytes(\"i5e\\n\")");
}

// Hostile input: deep nesting, huge declared lengths and endless digit runs are refused with
// errors, without exhausting the stack or memory.
TEST(Hostile, NestingDepthIsBounded) {
  // With a limit of 256, the list opened at offset 256 is the 257th level and the first one
  // refused.
  const std::string deep(100000, 'l');
  Value v;
  const Error dyn = Unmarshal(deep, &v);
  ASSERT_NE(syntax(dyn), nullptr);
  EXPECT_EQ(dyn.message(), "bencode: syntax error (offset: 256): nesting depth exceeds limit (256)");
  std::vector<Value> typed;
  EXPECT_NE(syntax(Unmarshal(deep, &typed)), nullptr);
  Bytes raw;
  EXPECT_NE(syntax(Unmarshal(deep, &raw)), nullptr);
  Sample s;
  std::string dicts;
  // Sample has no key "a", so this nesting goes through the path that drops unknown values, which
  // must be bounded as well.
  for (int i = 0; i < 50000; ++i) dicts += "d1:a";
  EXPECT_NE(syntax(Unmarshal(dicts, &s)), nullptr);

  std::string ok;
  // Exactly 256 levels are still accepted, which fixes the boundary from the other side.
  for (int i = 0; i < 256; ++i) ok += 'l';
  ok += std::string(256, 'e');
  EXPECT_FALSE(Unmarshal(ok, &v));
}

TEST(Hostile, DeclaredLengthBeyondInputAllocatesNothing) {
  for (const char* in : {"1000000000000:ab", "1000000000000:"}) {
    std::string s;
    Decoder d{std::string_view(in)};
    // Raising the limit to the maximum takes the length check out of play, so the missing bytes
    // themselves have to be noticed for a declared length of 10^12.
    d.MaxStrLen = std::numeric_limits<std::int64_t>::max();
    EXPECT_NE(syntax(d.Decode(&s)), nullptr) << in;

    io::BytesReader r{std::string_view(in)};
    Decoder streamed(r);
    streamed.MaxStrLen = std::numeric_limits<std::int64_t>::max();
    std::vector<std::uint8_t> bytes;
    EXPECT_NE(syntax(streamed.Decode(&bytes)), nullptr) << in;

    io::BytesReader r2{std::string_view(in)};
    // Raw capture from a stream keeps the default MaxStrLen and must still end in a syntax error.
    Decoder raw(r2);
    Bytes b;
    EXPECT_NE(syntax(raw.Decode(&b)), nullptr) << in;
  }
}

TEST(Hostile, DigitRunsAreBounded) {
  // The search for the terminator gives up after 1024 bytes, so 5000 digits never reach the
  // big-integer fallback. Offset 1 lies just past the first byte: the i here, the first digit in
  // the string case below.
  const std::string longInt = "i" + std::string(5000, '1') + "e";
  Value v;
  EXPECT_EQ(Unmarshal(longInt, &v).message(),
            "bencode: syntax error (offset: 1): no 'e' within 1024 bytes");
  const std::string longLen = std::string(5000, '1') + ":";
  std::string s;
  EXPECT_EQ(Unmarshal(longLen, &s).message(),
            "bencode: syntax error (offset: 1): no ':' within 1024 bytes");
  io::BytesReader r(longLen);
  Decoder d(r);
  EXPECT_NE(syntax(d.Decode(&s)), nullptr);
}

}  // namespace
}  // namespace torrent::bencode
