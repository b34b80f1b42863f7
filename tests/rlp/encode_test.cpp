/*
 * Checks the exact bytes the RLP encoder writes for scalars, lists, records, nullable fields and
 * types with their own EncodeRLP, and decodes some of them back. enc() turns a value into hex, or
 * into "error: " and the message, so one string comparison covers both outcomes. In the local
 * records, rlpTags() says which fields may be dropped, spread into the record's list or written as
 * an empty list when null. The last tests encode into a Writer, including one that fails, and
 * through a caller's scratch buffer.
 */
#include "rlp/encode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/address.h"
#include "common/hash.h"
#include "rlp/any.h"
#include "rlp/raw.h"
#include "test_util.h"

namespace ostrim::rlp {
namespace {

using testing::hex;
using testing::unhex;

template <class T>
std::string enc(const T& v) {
  auto b = EncodeToBytes(v);
  if (!b) return "error: " + b.error().message();
  return hex(*b);
}

struct Pair {
  std::uint64_t A = 0;
  std::string B;
};
BOOST_DESCRIBE_STRUCT(Pair, (), (A, B))

struct WithOptional {
  std::uint64_t A = 0;
  std::uint64_t B = 0;
  std::uint64_t C = 0;
  // Zeros are dropped only from the end of the record. Were B left out of {1, 0, 3}, the decoder
  // would take the 3 for B.
  static constexpr auto rlpTags() {
    return std::array{FieldTag{"B", "optional"}, FieldTag{"C", "optional"}};
  }
};
BOOST_DESCRIBE_STRUCT(WithOptional, (), (A, B, C))

struct WithTail {
  std::uint64_t A = 0;
  std::vector<std::uint64_t> Rest;
  static constexpr auto rlpTags() { return std::array{FieldTag{"Rest", "tail"}}; }
};
BOOST_DESCRIBE_STRUCT(WithTail, (), (A, Rest))

struct Nullables {
  std::unique_ptr<Pair> Rec;
  std::optional<std::uint64_t> Num;
  std::optional<std::array<std::uint8_t, 4>> Arr;
  std::unique_ptr<math::BigInt> Big;
  std::unique_ptr<math::BigInt> BigTagged;
  std::optional<std::uint64_t> NumAsList;
  static constexpr auto rlpTags() {
    return std::array{FieldTag{"BigTagged", "nilList"}, FieldTag{"NumAsList", "nilList"}};
  }
};
BOOST_DESCRIBE_STRUCT(Nullables, (), (Rec, Num, Arr, Big, BigTagged, NumAsList))

// Optional vectors: std::optional tells an absent one from a present empty one.
struct OptionalBytes {
  std::uint64_t A = 0;
  std::optional<std::vector<std::uint8_t>> B;
  static constexpr auto rlpTags() { return std::array{FieldTag{"B", "optional"}}; }
};
BOOST_DESCRIBE_STRUCT(OptionalBytes, (), (A, B))

struct OptionalList {
  std::uint64_t A = 0;
  std::optional<std::vector<std::uint64_t>> B;
  static constexpr auto rlpTags() { return std::array{FieldTag{"B", "optional"}}; }
};
BOOST_DESCRIBE_STRUCT(OptionalList, (), (A, B))

struct OptionalPlainVector {
  std::uint64_t A = 0;
  std::vector<std::uint8_t> B;
  static constexpr auto rlpTags() { return std::array{FieldTag{"B", "optional"}}; }
};
BOOST_DESCRIBE_STRUCT(OptionalPlainVector, (), (A, B))

struct Flags {
  std::vector<bool> On;
  // std::vector<bool> packs its elements into bits and hands out proxies, so no element has an
  // address a codec could use, as it can with other vectors.
  std::vector<bool> Rest;
  static constexpr auto rlpTags() { return std::array{FieldTag{"Rest", "tail"}}; }
};
BOOST_DESCRIBE_STRUCT(Flags, (), (On, Rest))

// Writes itself only through its address.
struct PointerEncoder {
  std::uint8_t v = 7;
  // Not const, so it cannot be called on a value seen through a const reference. It has to write a
  // complete item: 0x80 + 7 is 0x87, which is not below 0x80 and so needs the header 81.
  Error EncodeRLP(Writer& w) {
    const std::uint8_t b[] = {0x81, static_cast<std::uint8_t>(0x80 + v)};
    return w.Write(b).second;
  }
};

struct ValueEncoder {
  // Being const, this is reachable from a plain value too. An enclosing list counts the three
  // bytes written here, so two elements give the header c6.
  Error EncodeRLP(Writer& w) const {
    // Nested Encode reuses the buffer it is given.
    return Encode(w, std::vector<std::uint64_t>{1, 2});
  }
};

TEST(EncodeTest, Scalars) {
  struct Case {
    std::string got;
    std::string want;
  };
  // A byte below 0x80 stands for itself, so 127 is 7f while 128 needs a header. Up to 55 bytes the
  // header is 0x80 plus the length; 56 bytes take b8 and a length byte, 38. Integers lose their
  // leading zero bytes, so zero becomes the empty string, 80, while a zero byte inside a string
  // stays 00. 1 << 64 takes nine bytes, hence 89.
  const Case cases[] = {
      {enc(std::string()), "80"},
      {enc(std::vector<std::uint8_t>()), "80"},
      {enc(std::string("dog")), "83646f67"},
      {enc(std::string(1, '\0')), "00"},
      {enc(std::string(56, 'a')), "b838" + hex(std::vector<std::uint8_t>(56, 'a'))},
      {enc(std::uint64_t{0}), "80"},
      {enc(std::uint64_t{127}), "7f"},
      {enc(std::uint64_t{128}), "8180"},
      {enc(std::uint64_t{1024}), "820400"},
      {enc(std::uint8_t{255}), "81ff"},
      {enc(true), "01"},
      {enc(false), "80"},
      {enc(math::BigInt(0)), "80"},
      {enc(math::BigInt(1).Lsh(64)), "89010000000000000000"},
      {enc(u256::Int(0)), "80"},
      {enc(u256::Int(127)), "7f"},
      {enc(u256::Int::Max()), "a0" + std::string(64, 'f')},
      {enc(std::array<std::uint8_t, 0>{}), "80"},
      {enc(std::array<std::uint8_t, 1>{0x80}), "8180"},
      {enc(std::array<std::uint8_t, 1>{0x7f}), "7f"},
      {enc(std::array<std::byte, 2>{std::byte{1}, std::byte{2}}), "820102"},
      {enc(common::HexToAddress("0x01")), "94" + std::string(38, '0') + "01"},
      {enc(RawValue(unhex("c3010203"))), "c3010203"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(EncodeTest, Lists) {
  EXPECT_EQ(enc(std::vector<std::uint64_t>()), "c0");
  EXPECT_EQ(enc(std::vector<std::vector<std::uint64_t>>{{}, {}}), "c2c0c0");
  EXPECT_EQ(enc(std::vector<std::string>{"dog", "god", "cat"}), "cc83646f6783676f6483636174");
  // 28 two-byte items: a payload of 56 bytes needs the long header.
  EXPECT_EQ(enc(std::vector<std::uint64_t>(28, 200)).substr(0, 6), "f83881");
  EXPECT_EQ(enc(Pair{5, "ab"}), "c405826162");
  EXPECT_EQ(enc(std::array<std::uint64_t, 2>{1, 2}), "c20102");
}

TEST(EncodeTest, NullPointers) {
  // Records and lists stand for null as 0xC0, the string kinds as 0x80; a null big integer is
  // 0x80 whatever its tag says.
  EXPECT_EQ(enc(Nullables{}), "c6c080808080c0");
  EXPECT_EQ(enc(std::unique_ptr<Pair>()), "c0");
  EXPECT_EQ(enc(std::optional<std::uint64_t>()), "80");
  EXPECT_EQ(enc(std::optional<std::uint64_t>(3)), "03");
  EXPECT_EQ(enc(Any()), "c0");
}

TEST(EncodeTest, OptionalTrailingFields) {
  EXPECT_EQ(enc(WithOptional{1, 0, 0}), "c101");
  EXPECT_EQ(enc(WithOptional{1, 2, 0}), "c20102");
  // A zero optional field followed by a non-zero one keeps its zero encoding.
  EXPECT_EQ(enc(WithOptional{1, 0, 3}), "c3018003");
}

// A present empty optional vector is written and an absent one dropped, and decoding gives
// back what was encoded either way.
TEST(EncodeTest, PresentEmptyOptionalVectorsRoundTrip) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {enc(OptionalBytes{1, std::vector<std::uint8_t>{}}), "c20180"},
      {enc(OptionalBytes{1, std::nullopt}), "c101"},
      {enc(OptionalBytes{1, std::vector<std::uint8_t>{7}}), "c20107"},
      {enc(OptionalList{1, std::vector<std::uint64_t>{}}), "c201c0"},
      {enc(OptionalList{1, std::nullopt}), "c101"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);

  // Encoding the decoded value must give the input again, so the decoder has to keep an empty B
  // apart from a missing one; otherwise c20180 and c101 would come back alike.
  for (const char* in : {"c20180", "c101", "c20107"}) {
    OptionalBytes v;
    ASSERT_FALSE(DecodeBytes(unhex(in), v)) << in;
    EXPECT_EQ(enc(v), in);
  }
  for (const char* in : {"c201c0", "c101", "c301c102"}) {
    OptionalList v;
    ASSERT_FALSE(DecodeBytes(unhex(in), v)) << in;
    EXPECT_EQ(enc(v), in);
  }
}

// A bare std::vector cannot be absent, so it is refused as an optional field both ways.
TEST(EncodeTest, OptionalPlainVectorIsRefused) {
  const std::string msg =
      "rlp: optional struct field rlp.OptionalPlainVector.B is a vector: hold it in std::optional";
  // The vector is empty here and still refused: the field's type decides, not its value.
  EXPECT_EQ(enc(OptionalPlainVector{1, {}}), "error: " + msg);
  OptionalPlainVector v;
  Error err = DecodeBytes(unhex("c20180"), v);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), msg);
}

TEST(EncodeTest, BooleanVectors) {
  EXPECT_EQ(enc(std::vector<bool>{}), "c0");
  EXPECT_EQ(enc(std::vector<bool>{true, false, true}), "c3018001");
  // On is a list of its own, c101, while the tail adds 80 and 01 straight to the record, which
  // makes four payload bytes.
  EXPECT_EQ(enc(Flags{{true}, {false, true}}), "c4c1018001");

  // Starts longer than the input, so the decode has to shrink the vector to three elements as well
  // as set them.
  std::vector<bool> v{false, false, false, false, false};
  ASSERT_FALSE(DecodeBytes(unhex("c3018001"), v));
  EXPECT_EQ(v, (std::vector<bool>{true, false, true}));
  Flags f;
  ASSERT_FALSE(DecodeBytes(unhex("c4c1018001"), f));
  EXPECT_EQ(f.On, std::vector<bool>{true});
  EXPECT_EQ(f.Rest, (std::vector<bool>{false, true}));
  Error err = DecodeBytes(unhex("c102"), v);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "rlp: invalid boolean value: 2");
}

TEST(EncodeTest, TailElementsStandInTheRecordList) {
  // An empty tail leaves no trace: the result is c101 and not c201c0.
  EXPECT_EQ(enc(WithTail{1, {}}), "c101");
  EXPECT_EQ(enc(WithTail{1, {2, 3}}), "c3010203");
}

TEST(EncodeTest, NegativeBigInt) {
  auto r = EncodeToBytes(math::BigInt(-1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrNegativeBigInt());
  EXPECT_EQ(r.error().message(), "rlp: cannot encode negative *big.Int");
  // The same holds behind a pointer: null would be written as 80, but a negative target is an
  // error.
  EXPECT_FALSE(EncodeToBytes(std::make_unique<math::BigInt>(-5)));
}

TEST(EncodeTest, EncoderTakesOver) {
  EXPECT_EQ(enc(ValueEncoder{}), "c20102");
  EXPECT_EQ(enc(std::vector<ValueEncoder>(2)), "c6c20102c20102");
  // A pointer method is not reachable from a value handed over directly or through Any.
  auto r = EncodeToBytes(PointerEncoder{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "rlp: unadressable value of type rlp.PointerEncoder, EncodeRLP is pointer method");
  EXPECT_FALSE(EncodeToBytes(Any(PointerEncoder{})));
  // Vector elements and pointer targets are addressable.
  EXPECT_EQ(enc(std::vector<PointerEncoder>(1)), "c28187");
  EXPECT_EQ(enc(std::make_unique<PointerEncoder>()), "8187");
}

TEST(EncodeTest, AnyHoldsAnyEncodableValue) {
  const Any v(std::vector<Any>{Any(std::string("zw")), Any(std::vector<Any>{Any(std::uint64_t{4})}),
                               Any(std::uint64_t{1})});
  // The string takes three bytes, the inner list c104 two and the last integer one, which gives
  // c6.
  EXPECT_EQ(enc(v), "c6827a77c10401");
  // Any accepts a signed integer when it is built; the refusal comes as an error from encoding,
  // not from the compiler.
  auto r = EncodeToBytes(Any(std::int64_t{1}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "rlp: type int64 is not RLP-serializable");
}

TEST(EncodeTest, NotSerializable) {
  // The empty vector further down fails as well, so the element type is checked even when there is
  // no element to encode.
  auto r = EncodeToBytes(std::vector<double>{1.0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "rlp: type float64 is not RLP-serializable");
  // The same error value every time.
  EXPECT_EQ(EncodeToBytes(std::vector<double>{}).error(), r.error());
}

class FailingWriter : public Writer {
 public:
  // Reports zero bytes written along with the error, and counts calls so that a failed write can
  // be told from one that was not tried.
  std::pair<std::size_t, Error> Write(std::span<const std::uint8_t>) override {
    ++calls;
    return {0, err};
  }
  Error err = NewError("disk full");
  int calls = 0;
};

TEST(EncodeTest, EncodeStreamsToWriter) {
  std::vector<std::uint8_t> out;
  VectorWriter w(out);
  // The payload is c161, c0 and c482626364: two, one and five bytes, which gives c8.
  ASSERT_FALSE(Encode(w, std::vector<std::vector<std::string>>{{"a"}, {}, {"bc", "d"}}));
  EXPECT_EQ(hex(out), "c8c161c0c482626364");

  FailingWriter fw;
  EXPECT_EQ(Encode(fw, std::vector<std::uint64_t>{1}), fw.err);
  // An encoding error reaches the caller before anything is written.
  FailingWriter untouched;
  EXPECT_TRUE(Encode(untouched, math::BigInt(-1)));
  // A list header depends on the size of its payload, so encoding finishes before the writer is
  // called, and a bad value leaves no partial output.
  EXPECT_EQ(untouched.calls, 0);
}

TEST(EncodeTest, HandWrittenCodecs) {
  std::vector<std::uint8_t> out;
  VectorWriter w(out);
  // Scratch space for one header byte and 32 data bytes, enough for a 256-bit value: 1 << 255
  // fills it exactly.
  std::array<std::uint8_t, 33> b{};
  // w appends to out, so out is cleared before each encoder runs; otherwise the results would pile
  // up.
  auto run = [&](auto f) {
    out.clear();
    EXPECT_FALSE(f());
    return hex(out);
  };
  EXPECT_EQ(run([&] { return EncodeInt(0, w, b); }), "80");
  EXPECT_EQ(run([&] { return EncodeInt(127, w, b); }), "7f");
  EXPECT_EQ(run([&] { return EncodeInt(128, w, b); }), "8180");
  EXPECT_EQ(run([&] { return EncodeInt(~0ull, w, b); }), "88ffffffffffffffff");
  // A null pointer is written like zero.
  EXPECT_EQ(run([&] { return EncodeBigInt(nullptr, w, b); }), "80");
  const math::BigInt big = math::BigInt(1).Lsh(255);
  EXPECT_EQ(run([&] { return EncodeBigInt(&big, w, b); }), "a08" + std::string(63, '0'));
  const math::BigInt small(5);
  EXPECT_EQ(run([&] { return EncodeBigInt(&small, w, b); }), "05");
  EXPECT_EQ(run([&] { return EncodeString(std::vector<std::uint8_t>{0x80}, w, b); }), "8180");
  EXPECT_EQ(run([&] { return EncodeString(std::vector<std::uint8_t>{}, w, b); }), "80");
  EXPECT_EQ(run([&] { return EncodeString(std::vector<std::uint8_t>(56, 1), w, b); }),
            "b838" + hex(std::vector<std::uint8_t>(56, 1)));
  // Writes the header alone, with no data after it. 1024 is 0400, two length bytes, so the first
  // byte is b7 + 2 = b9.
  EXPECT_EQ(run([&] { return EncodeStringSizePrefix(1024, w, b); }), "b90400");
  // Counts the bytes after the first one: 127 is its own encoding, so 0, and 128 is 8180, so 1.
  EXPECT_EQ(BigIntLenExcludingHead(math::BigInt(127)), 0u);
  EXPECT_EQ(BigIntLenExcludingHead(math::BigInt(128)), 1u);
  // Too large for the short form, or for the scratch buffer.
  const math::BigInt huge = math::BigInt(1).Lsh(448);
  // 1 << 448 takes 57 bytes, over the 55 of the short form. 1 << 300 takes 38, which the short
  // form allows but the 33-byte buffer cannot hold.
  EXPECT_EQ(EncodeBigInt(&huge, w, b), ErrBigIntTooLarge());
  const math::BigInt wide = math::BigInt(1).Lsh(300);
  EXPECT_EQ(EncodeBigInt(&wide, w, b), ErrBigIntTooLarge());
}

}  // namespace
}  // namespace ostrim::rlp
