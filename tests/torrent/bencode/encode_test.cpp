/*
 * Encodes scalars, containers, described records, dynamic values and self-encoding types, and
 * compares the exact bytes or error texts. Most cases go through enc, which wraps Marshal; cases
 * that expect an error or empty output call Marshal directly. Some tests decode first and encode
 * again, to show that canonical input comes back byte for byte and that a present but empty
 * sequence is not lost.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "torrent/bencode/bencode.h"

namespace torrent::bencode {
namespace {

// Records a test failure and returns an empty string when encoding fails, so the caller's
// comparison still runs. The error is read only while the failure message is built.
template <class T>
std::string enc(const T& v) {
  auto out = Marshal(v);
  EXPECT_TRUE(out) << out.error().message();
  return out ? AsString(*out) : std::string();
}

// Base of Tagged: its member has no tag, so the key is the member name itself.
struct Inner {
  std::string Z;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (Z))

struct Tagged : Inner {
  // Declared before A, so that sorted output differs from declaration order.
  std::int64_t B = 0;
  std::int64_t A = 0;
  std::string Skipped = "never";
  std::optional<std::vector<std::int64_t>> MaybeList;
  std::vector<std::int64_t> List;
  std::array<std::uint8_t, 20> Hash{};
  std::optional<bool> Flag;
};
// Naming Inner as a base puts its member into the same dictionary instead of a nested one.
BOOST_DESCRIBE_STRUCT(Tagged, (Inner), (B, A, Skipped, MaybeList, List, Hash, Flag))
constexpr std::array<FieldTag, 7> kTaggedTags{{
    {"B", "b"},
    {"A", "a"},
    {"Skipped", "-"},
    {"MaybeList", "maybe,omitempty"},
    {"List", "list,omitempty"},
    {"Hash", "hash,omitempty"},
    {"Flag", "flag,omitempty"},
}};
constexpr std::span<const FieldTag> bencodeTags(const Tagged*) { return kTaggedTags; }

// Seq remembers whether it was set, and the defaulted comparison takes that into account: an empty
// sequence that is present differs from an absent one.
struct WithSeq {
  Seq<std::int64_t> Items;
  Seq<std::string> Names;
  friend bool operator==(const WithSeq&, const WithSeq&) = default;
};
BOOST_DESCRIBE_STRUCT(WithSeq, (), (Items, Names))
constexpr std::array<FieldTag, 2> kWithSeqTags{{
    {"Items", "items,omitempty"},
    {"Names", "names,omitempty"},
}};
constexpr std::span<const FieldTag> bencodeTags(const WithSeq*) { return kWithSeqTags; }

struct Failing {
  ostrim::Result<std::vector<std::uint8_t>> MarshalBencode() const {
    return std::unexpected(ostrim::NewError("cannot"));
  }
  static std::string_view goTypeName() { return "bencode_test.Failing"; }
};

TEST(Marshal, Scalars) {
  EXPECT_EQ(enc(true), "i1e");
  EXPECT_EQ(enc(false), "i0e");
  EXPECT_EQ(enc(std::int64_t{-5}), "i-5e");
  EXPECT_EQ(enc(0), "i0e");
  EXPECT_EQ(enc(std::uint64_t{18446744073709551615u}), "i18446744073709551615e");
  EXPECT_EQ(enc(std::string("spam")), "4:spam");
  EXPECT_EQ(enc(BigInt("-99999999999999999999")), "i-99999999999999999999e");
}

TEST(Marshal, AbsentAndNullValues) {
  // A top-level null succeeds with no bytes at all, while an empty optional is written as the zero
  // of its type: i0e, de or le.
  auto none = Marshal(nullptr);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(enc(std::optional<std::int64_t>{}), "i0e");
  EXPECT_EQ(enc(std::optional<std::map<std::string, std::int64_t>>{}), "de");
  EXPECT_EQ(enc(std::map<std::string, std::int64_t>{}), "de");
  EXPECT_EQ(enc(std::optional<std::vector<std::int64_t>>{}), "le");
  EXPECT_EQ(enc(std::vector<std::uint8_t>{}), "0:");
}

TEST(Marshal, MapKeysSorted) {
  EXPECT_EQ(enc(std::map<std::string, std::int64_t>{{"b", 1}, {"a", 2}}), "d1:ai2e1:bi1ee");
  // Keys sort as unsigned bytes: 0xff comes after "a", where a signed comparison would put it
  // first.
  EXPECT_EQ(enc(std::map<std::string, std::int64_t>{{"\xff", 1}, {"a", 2}}), "d1:ai2e1:\xffi1ee");
}

TEST(Marshal, RecordsByTag) {
  Tagged t;
  t.Z = "z";
  // Byte order puts "Z" before "a".
  EXPECT_EQ(enc(t), "d1:Z1:z1:ai0e1:bi0ee");
  t.MaybeList.emplace();
  // One nonzero byte is enough for the array to be written, whole: 3 zeros, the 1 and 16 zeros
  // make 20. An optional holding false or an empty list is written too, because omitempty only
  // looks at whether it is set.
  t.Hash[3] = 1;
  t.Flag = false;
  EXPECT_EQ(enc(t),
            "d1:Z1:z1:ai0e1:bi0e4:flagi0e4:hash20:" + std::string(3, '\0') + "\x01" +
                std::string(16, '\0') + "5:maybelee");
}

TEST(Marshal, Sequences) {
  EXPECT_EQ(enc(std::array<std::int64_t, 2>{1, 2}), "li1ei2ee");
  // Byte arrays become strings; arrays of wider integers become lists.
  EXPECT_EQ(enc(std::array<std::uint8_t, 4>{1, 2, 3, 4}), "4:\x01\x02\x03\x04");
  EXPECT_EQ(enc(std::vector<std::string>{"a", "bc"}), "l1:a2:bce");
}

TEST(Marshal, DynamicValues) {
  // A null inside a container is an error, unlike the null at top level below, which gives empty
  // output.
  const Value v(Value::Dict{{"b", Value(Value::List{Value(1), Value("x")})}, {"a", Value()}});
  auto out = Marshal(v);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "bencode: unsupported type: interface {}");
  const Value ok(Value::Dict{{"b", Value(Value::List{Value(1), Value("x")})}});
  EXPECT_EQ(enc(ok), "d1:bli1e1:xee");
  auto nothing = Marshal(Value());
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());
}

TEST(Marshal, UnsupportedTypes) {
  auto f = Marshal(1.5);
  ASSERT_FALSE(f);
  ASSERT_NE(ostrim::As<MarshalTypeError>(f.error()), nullptr);
  EXPECT_EQ(f.error().message(), "bencode: unsupported type: float64");
  // The key type is refused even though the map is empty.
  auto m = Marshal(std::map<std::int64_t, std::int64_t>{});
  ASSERT_FALSE(m);
  ASSERT_NE(ostrim::As<MarshalTypeError>(m.error()), nullptr);
}

TEST(Marshal, SelfEncodingTypes) {
  // Zero bytes are not a bencode value, so raw bytes must hold something.
  auto empty = Marshal(Bytes(std::vector<std::uint8_t>{}));
  ASSERT_FALSE(empty);
  ASSERT_NE(ostrim::As<MarshalerError>(empty.error()), nullptr);
  EXPECT_EQ(empty.error().message(),
            "bencode: error calling MarshalBencode for type bencode.Bytes: marshalled Bytes should "
            "not be zero-length");
  EXPECT_EQ(enc(Bytes(std::string_view("i5e"))), "i5e");
  EXPECT_EQ(Marshal(Failing{}).error().message(),
            "bencode: error calling MarshalBencode for type bencode_test.Failing: cannot");
}

// An omitempty sequence that exists is written even when it holds nothing, and a decoded empty
// list exists: decoding and encoding again gives the same bytes.
TEST(Marshal, PresentEmptySequencesAreKept) {
  for (const char* text : {"de", "d5:itemslee", "d5:namesle5:itemslee", "d5:itemsli1eee",
                           "d5:itemsle5:namesl1:aee"}) {
    WithSeq v;
    ASSERT_FALSE(Unmarshal(std::string_view(text), &v)) << text;
    // Decoded a second time to check that equal input gives equal objects, presence included.
    WithSeq again;
    ASSERT_FALSE(Unmarshal(std::string_view(text), &again)) << text;
    EXPECT_EQ(v, again) << text;
    // Keys come back sorted.
    std::string want = text;
    // The record accepts names before items, but the encoder writes them sorted.
    if (want == "d5:namesle5:itemslee") want = "d5:itemsle5:nameslee";
    EXPECT_EQ(enc(v), want);
  }
  WithSeq made;
  EXPECT_EQ(enc(made), "de");
  made.Items.SetPresent();
  EXPECT_EQ(enc(made), "d5:itemslee");
  EXPECT_NE(made, WithSeq{});
  // Adding an element is enough to have the sequence written; SetPresent is needed only for an
  // empty one.
  made.Names.push_back("x");
  EXPECT_EQ(enc(made), "d5:itemsle5:namesl1:xee");
}

TEST(Encoder, WriterFailureIsReturned) {
  struct Broken final : io::Writer {
    io::IoResult Write(std::span<const std::uint8_t>) override {
      return {0, ostrim::NewError("disk on fire")};
    }
  } w;
  Encoder e(w);
  EXPECT_EQ(e.Encode(std::string("x")).message(), "disk on fire");
}

TEST(MustMarshalDeathTest, StopsOnFailure) {
  EXPECT_EXIT(MustMarshal(1.5), testing::ExitedWithCode(2),
              "expected nil; got bencode: unsupported type: float64");
}

TEST(RoundTrip, DecodeThenEncodeIsCanonical) {
  // Inputs already in canonical form, including an empty key, a 0xff key and a 30-digit integer
  // that needs the big-integer form.
  for (const char* in : {"d1:ad1:bi-3eee", "li1e0:l4:spamee", "d0:i0e1:\xffi1ee",
                         "i123456789012345678901234567890e"}) {
    Value v;
    ASSERT_FALSE(Unmarshal(in, &v)) << in;
    EXPECT_EQ(enc(v), in);
  }
}

}  // namespace
}  // namespace torrent::bencode
