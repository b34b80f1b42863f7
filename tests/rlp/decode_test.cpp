/*
 * Feeds short RLP inputs to the decoder and checks the values, the exact error texts and what is
 * left in the target. The records are described to the codec by macro, and rlpTags() changes how
 * single fields are read. decode() takes hex and decodeErr() keeps only the message; an Error
 * tests true on failure, so ASSERT_FALSE means success. Several targets start with old values,
 * which shows what decoding resets and what it keeps.
 */
#include "rlp/decode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/hash.h"
#include "rlp/any.h"
#include "rlp/encode.h"
#include "test_util.h"

namespace ostrim::rlp {
namespace {

using testing::hex;
using testing::unhex;

template <std::size_t N>
using ByteArr = std::array<std::uint8_t, N>;
// The alias keeps the comma of std::array<T, N> out of EXPECT_EQ, where the preprocessor would
// split on it. Unlike byte arrays, which are read from a string, this one takes a list.
template <std::size_t N>
using UintArr = std::array<std::uint64_t, N>;

template <class T>
Error decode(const char* in, T& v) {
  const auto b = unhex(in);
  return DecodeBytes(b, v);
}

template <class T>
std::string decodeErr(const char* in) {
  T v{};
  return decode(in, v).message();
}

struct ArrayThenUint {
  std::array<std::uint8_t, 1> A{};
  std::uint64_t B = 0;
};
BOOST_DESCRIBE_STRUCT(ArrayThenUint, (), (A, B))

struct Inner {
  std::uint8_t X = 0;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (X))

struct Outer {
  std::uint64_t A = 0;
  std::vector<Inner> B;
};
BOOST_DESCRIBE_STRUCT(Outer, (), (A, B))

struct TwoUints {
  std::uint64_t A = 0;
  std::uint64_t B = 0;
};
BOOST_DESCRIBE_STRUCT(TwoUints, (), (A, B))

struct OptionalSecond {
  std::uint64_t A = 0;
  std::uint64_t B = 0;
  // B may be missing at the end of the list and is then set to zero, but a third item is still an
  // error.
  static constexpr auto rlpTags() { return std::array{FieldTag{"B", "optional"}}; }
};
BOOST_DESCRIBE_STRUCT(OptionalSecond, (), (A, B))

struct NilUint {
  std::unique_ptr<std::uint64_t> P;
  static constexpr auto rlpTags() { return std::array{FieldTag{"P", "nil"}}; }
};
BOOST_DESCRIBE_STRUCT(NilUint, (), (P))

struct Node {
  std::uint64_t V = 0;
  // A record cannot contain itself, so the link is a pointer, and the nil tag lets an empty list
  // end the chain.
  std::unique_ptr<Node> Next;
  static constexpr auto rlpTags() { return std::array{FieldTag{"Next", "nil"}}; }
};
BOOST_DESCRIBE_STRUCT(Node, (), (V, Next))

struct Kept {
  std::uint64_t A = 0;
  std::uint64_t Skipped = 0;
  std::uint64_t B = 0;
  static constexpr auto rlpTags() { return std::array{FieldTag{"Skipped", "-"}}; }
};
BOOST_DESCRIBE_STRUCT(Kept, (), (A, Skipped, B))

struct Tailed {
  std::uint64_t A = 0;
  std::vector<std::string> Rest;
  static constexpr auto rlpTags() { return std::array{FieldTag{"Rest", "tail"}}; }
};
BOOST_DESCRIBE_STRUCT(Tailed, (), (A, Rest))

// Reads itself: a list of two integers, stored as their sum.
struct Summed {
  std::uint64_t sum = 0;
  // The codec calls this member instead of walking fields. List() has to open the list before
  // Uint() reads its items, and ListEnd() closes it. sum is added to and not reset, so the target
  // must start at zero.
  Error DecodeRLP(Stream& s) {
    if (auto r = s.List(); !r) return r.error();
    for (int i = 0; i < 2; ++i) {
      auto v = s.Uint();
      if (!v) return v.error();
      sum += *v;
    }
    return s.ListEnd();
  }
};

TEST(DecodeTest, ByteArrays) {
  ArrayThenUint r;
  ASSERT_FALSE(decode("c20005", r));
  EXPECT_EQ(r.A[0], 0);
  EXPECT_EQ(r.B, 5u);

  // A byte below 0x80 is its own encoding, so 8105 is a longer form of 05 and is refused. A bare
  // 05 is likewise a string of length one: too short for two bytes, too long for none.
  EXPECT_EQ(decodeErr<ByteArr<1>>("8105"),
            "rlp: non-canonical size information for [1]uint8");
  EXPECT_EQ(decodeErr<ByteArr<1>>("c0"),
            "rlp: expected input string or byte for [1]uint8");
  EXPECT_EQ(decodeErr<ByteArr<2>>("05"), "rlp: input string too short for [2]uint8");
  EXPECT_EQ(decodeErr<ByteArr<0>>("05"), "rlp: input string too long for [0]uint8");
  EXPECT_EQ(decodeErr<ByteArr<3>>("820102"),
            "rlp: input string too short for [3]uint8");
  EXPECT_EQ(decodeErr<common::Hash>("820102"), "rlp: input string too short for common.Hash");

  common::Hash h;
  ASSERT_FALSE(decode(("a0" + std::string(62, '0') + "2a").c_str(), h));
  EXPECT_EQ(h[31], 0x2a);
}

TEST(DecodeTest, VectorsGrowByHalf) {
  std::vector<std::uint64_t> v{9, 9};
  ASSERT_FALSE(decode("c0", v));
  EXPECT_TRUE(v.empty());

  std::vector<std::uint64_t> five;
  ASSERT_FALSE(decode("c50102030405", five));
  EXPECT_EQ(five, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  // The capacity shows how the vector grew: by half, 4 becomes 6, whereas doubling from 1 would
  // end at 8.
  EXPECT_EQ(five.capacity(), 6u);

  // Elements the vector holds are filled in place: fields that are not coded keep their values.
  std::vector<Kept> kept(1);
  kept[0].Skipped = 42;
  ASSERT_FALSE(decode("c3c20102", kept));
  EXPECT_EQ(kept[0].A, 1u);
  EXPECT_EQ(kept[0].B, 2u);
  EXPECT_EQ(kept[0].Skipped, 42u);
}

TEST(DecodeTest, ArraysOfItems) {
  EXPECT_EQ(decodeErr<UintArr<2>>("c101"),
            "rlp: input list has too few elements for [2]uint64");
  EXPECT_EQ(decodeErr<UintArr<2>>("c3010203"),
            "rlp: input list has too many elements for [2]uint64");
  std::array<std::uint64_t, 2> a{};
  ASSERT_FALSE(decode("c20102", a));
  EXPECT_EQ(a[1], 2u);
}

TEST(DecodeTest, Records) {
  EXPECT_EQ(decodeErr<TwoUints>("c101"), "rlp: too few elements for rlp.TwoUints");
  EXPECT_EQ(decodeErr<TwoUints>("c3010203"),
            "rlp: input list has too many elements for rlp.TwoUints");
  OptionalSecond o{7, 7};
  ASSERT_FALSE(decode("c101", o));
  EXPECT_EQ(o.A, 1u);
  EXPECT_EQ(o.B, 0u);
  EXPECT_EQ(decodeErr<OptionalSecond>("c3010203"),
            "rlp: input list has too many elements for rlp.OptionalSecond");

  Tailed t;
  // The payload is 01 for A, 826162 for "ab" and 63 for "c". The next decode reuses t, so Rest
  // must be emptied when no items are left for it.
  ASSERT_FALSE(decode("c50182616263", t));
  EXPECT_EQ(t.Rest, (std::vector<std::string>{"ab", "c"}));
  ASSERT_FALSE(decode("c101", t));
  EXPECT_TRUE(t.Rest.empty());
}

TEST(DecodeTest, ErrorPathNamesTheField) {
  // ca opens ten bytes: 01 for A, then c8, a list of c101, c101 and c3820100. The third element
  // has index 2, and its X gets the two-byte string 0100, which does not fit uint8.
  EXPECT_EQ(decodeErr<Outer>("ca01c8c101c101c3820100"),
            "rlp: input string too long for uint8, decoding into (rlp.Outer).B[2].X");
  // A decode error at the top level has no path and no type in brackets.
  EXPECT_EQ(decodeErr<std::uint8_t>("820100"), "rlp: input string too long for uint8");
  EXPECT_EQ(decodeErr<std::uint64_t>("00"),
            "rlp: non-canonical integer (leading zero bytes) for uint64");
  EXPECT_EQ(decodeErr<bool>("02"), "rlp: invalid boolean value: 2");
}

TEST(DecodeTest, NilPointers) {
  NilUint n;
  n.P = std::make_unique<std::uint64_t>(3);
  // c180 holds one empty string, which the nil tag turns into null, dropping the old target. The
  // empty value must be of the pointee's kind, so the empty list in c1c0 is refused for an
  // integer.
  ASSERT_FALSE(decode("c180", n));
  EXPECT_EQ(n.P, nullptr);
  EXPECT_EQ(decodeErr<NilUint>("c1c0"),
            "rlp: wrong kind of empty value (got List, want String) for *uint64, decoding into "
            "(rlp.NilUint).P");
  ASSERT_FALSE(decode("c105", n));
  ASSERT_NE(n.P, nullptr);
  EXPECT_EQ(*n.P, 5u);

  // Untagged pointers always get a target.
  std::unique_ptr<std::uint64_t> p;
  ASSERT_FALSE(decode("80", p));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 0u);
  std::unique_ptr<TwoUints> rec;
  // Without the nil tag, c0 is a record with no fields and not null. The decode fails and rec
  // stays null.
  EXPECT_EQ(decode("c0", rec).message(), "rlp: too few elements for rlp.TwoUints");
  EXPECT_EQ(rec, nullptr);
}

TEST(DecodeTest, SelfReferentialRecordRoundTrips) {
  Node n{1, std::make_unique<Node>(Node{2, nullptr})};
  const auto b = EncodeToBytes(n).value();
  EXPECT_EQ(hex(b), "c401c202c0");
  Node back;
  ASSERT_FALSE(DecodeBytes(b, back));
  EXPECT_EQ(back.V, 1u);
  ASSERT_NE(back.Next, nullptr);
  EXPECT_EQ(back.Next->V, 2u);
  EXPECT_EQ(back.Next->Next, nullptr);
}

TEST(DecodeTest, AnyBecomesTree) {
  Any v;
  ASSERT_FALSE(decode("c201c0", v));
  const auto* list = v.List();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  ASSERT_NE((*list)[0].Bytes(), nullptr);
  EXPECT_EQ(hex(*(*list)[0].Bytes()), "01");
  ASSERT_NE((*list)[1].List(), nullptr);
  EXPECT_TRUE((*list)[1].List()->empty());
}

TEST(DecodeTest, DeepNestingIsAnErrorNotACrash) {
  // 100000 lists, each holding the next: the dynamic value decoder recurses per level and
  // must stop at the stream's depth limit.
  constexpr std::size_t kDepth = 100000;
  std::vector<std::vector<std::uint8_t>> heads(kDepth);
  std::size_t payload = 0;
  // Runs from the innermost list outwards, because a header states the size of what it encloses.
  // Up to 55 bytes one header byte is enough; at 56 it becomes f8 38, with the length in
  // big-endian order. Three length bytes suffice, since 100000 headers of at most four bytes stay
  // below 2^24.
  for (std::size_t i = kDepth; i-- > 0;) {
    std::vector<std::uint8_t>& h = heads[i];
    if (payload < 56) {
      h.push_back(static_cast<std::uint8_t>(0xC0 + payload));
    } else {
      const int n = payload < 256 ? 1 : payload < 65536 ? 2 : 3;
      h.push_back(static_cast<std::uint8_t>(0xF7 + n));
      for (int b = n - 1; b >= 0; --b) h.push_back(static_cast<std::uint8_t>(payload >> (8 * b)));
    }
    payload += h.size();
  }
  std::vector<std::uint8_t> in;
  for (const auto& h : heads) in.insert(in.end(), h.begin(), h.end());
  Any v;
  EXPECT_EQ(DecodeBytes(in, v), ErrTooDeep());
}

TEST(DecodeTest, BigIntegers) {
  EXPECT_EQ(decodeErr<math::BigInt>("820001"),
            "rlp: non-canonical integer (leading zero bytes) for *big.Int");
  math::BigInt big;
  // a1 announces 33 bytes, or 264 bits, one byte more than a 256-bit integer can hold.
  const std::string in = "a1" + std::string(66, 'f');
  ASSERT_FALSE(decode(in.c_str(), big));
  EXPECT_EQ(big.BitLen(), 264u);
  EXPECT_EQ(decodeErr<u256::Int>(in.c_str()), "rlp: input string too long for *uint256.Int");
  std::optional<u256::Int> word;
  ASSERT_FALSE(decode("8203e8", word));
  EXPECT_EQ(word->Uint64(), 1000u);
}

TEST(DecodeTest, TypesWithTheirOwnDecoder) {
  Summed s;
  ASSERT_FALSE(decode("c20305", s));
  EXPECT_EQ(s.sum, 8u);
  std::vector<Summed> v;
  ASSERT_FALSE(decode("c6c20102c20304", v));
  EXPECT_EQ(v[1].sum, 7u);
}

TEST(DecodeTest, RawValueKeepsTheItem) {
  std::vector<RawValue> v;
  ASSERT_FALSE(decode("c6c20102826162", v));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(hex(v[0]), "c20102");
  EXPECT_EQ(hex(v[1]), "826162");
}

TEST(DecodeTest, DecodeBytesEdges) {
  std::vector<std::uint8_t> b;
  EXPECT_EQ(DecodeBytes(std::vector<std::uint8_t>{}, b), ErrEOF());
  EXPECT_EQ(decode("836162", b), ErrValueExceedsInput());
  std::uint64_t u = 0;
  // The first item is decoded before the leftover byte is reported, so u holds 1 although the call
  // fails.
  EXPECT_EQ(decode("0102", u), ErrTrailingInput());
  EXPECT_EQ(u, 1u);
  EXPECT_EQ(DecodeBytes(unhex("01"), static_cast<std::uint64_t*>(nullptr)), ErrDecodeNullPointer());
  EXPECT_FALSE(DecodeBytes(unhex("01"), &u));
}

TEST(DecodeTest, StreamDecodeReadsListItemsUntilTheEnd) {
  const auto in = unhex("c3010203");
  Stream s(in);
  ASSERT_TRUE(s.List());
  std::vector<std::uint64_t> got;
  while (true) {
    std::uint64_t v = 0;
    Error err = s.Decode(v);
    // The end of the list arrives as an error value, so it has to be tested before the assertion
    // that treats other errors as failures.
    if (err == ErrEndOfList()) break;
    ASSERT_FALSE(err);
    got.push_back(v);
  }
  EXPECT_EQ(got, (std::vector<std::uint64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace ostrim::rlp
