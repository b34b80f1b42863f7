/*
 * Feeds hand-written RLP bytes to a Stream and checks each value or error that comes out. The
 * tests decode hex into a buffer that outlives the Stream, then call its readers in the order the
 * bytes demand: List before the elements, ListEnd after the last one, Kind to look at the next
 * item without consuming it. Errors are compared by value, so the kind of failure is tested as
 * well as the fact of it. Later tests put a Reader between bytes and Stream, to cover input of
 * unknown length and explicit limits.
 */
#include "rlp/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_util.h"

namespace ostrim::rlp {
namespace {

using testing::hex;
using testing::unhex;

// A value outside the three kinds still yields text, with its number in brackets, so a bad Kind
// can be printed.
TEST(StreamTest, KindText) {
  EXPECT_EQ(KindString(Kind::Byte), "Byte");
  EXPECT_EQ(KindString(Kind::String), "String");
  EXPECT_EQ(KindString(Kind::List), "List");
  EXPECT_EQ(KindString(static_cast<Kind>(7)), "Unknown(7)");
}

TEST(StreamTest, Uint) {
  struct Case {
    const char* in;
    std::uint64_t want;
    Error err;
  };
  // The integer must be the shortest big-endian form. 8180 is a one-byte string holding 0x80, so
  // 128. 8105 fails because 5 is its own encoding, 820080 because of the leading zero byte, and 89
  // because nine bytes exceed 64 bits. The header 82 promises two bytes and none follow. Zero is
  // written as the empty string 80, so the byte 00 is refused.
  const Case cases[] = {
      {"80", 0, {}},
      {"0f", 15, {}},
      {"8180", 128, {}},
      {"88ffffffffffffffff", ~0ull, {}},
      {"00", 0, ErrNonCanonicalInteger()},
      {"8105", 0, ErrNonCanonicalSize()},
      {"820080", 0, ErrNonCanonicalInteger()},
      {"89010203040506070809", 0, ErrIntegerOverflow()},
      {"c0", 0, ErrNotStringOrByte()},
      {"", 0, ErrEOF()},
      {"82", 0, ErrValueExceedsInput()},
  };
  for (const Case& c : cases) {
    const auto in = unhex(c.in);
    Stream s(in);
    auto v = s.Uint();
    if (c.err) {
      ASSERT_FALSE(v) << c.in;
      EXPECT_EQ(v.error(), c.err) << c.in << ": " << v.error().message();
    } else {
      ASSERT_TRUE(v) << c.in << ": " << v.error().message();
      EXPECT_EQ(*v, c.want) << c.in;
    }
  }
}

TEST(StreamTest, BytesAndCanonicalSizes) {
  struct Case {
    const char* in;
    const char* want;
    Error err;
  };
  // Sizes have one accepted spelling. 817f wraps a byte below 0x80 that should stand alone, b837
  // uses the long form for 0x37 = 55 bytes, which the short form still holds, and b90040 has a
  // leading zero in its two-byte length. These headers are refused even though no content follows
  // them, so form is judged before the missing bytes.
  const Case cases[] = {
      {"05", "05", {}},
      {"8180", "80", {}},
      {"817f", "", ErrNonCanonicalSize()},
      {"b837", "", ErrNonCanonicalSize()},
      {"b90040", "", ErrNonCanonicalSize()},
      {"b800", "", ErrNonCanonicalSize()},
      {"c0", "", ErrNotStringOrByte()},
      {"836162", "", ErrValueExceedsInput()},
  };
  for (const Case& c : cases) {
    const auto in = unhex(c.in);
    Stream s(in);
    auto b = s.Bytes();
    if (c.err) {
      ASSERT_FALSE(b) << c.in;
      EXPECT_EQ(b.error(), c.err) << c.in << ": " << b.error().message();
    } else {
      ASSERT_TRUE(b) << c.in;
      EXPECT_EQ(hex(*b), c.want);
    }
  }
}

TEST(StreamTest, ElementLargerThanList) {
  // c2 opens a list of two payload bytes, but 83 inside it announces three. The input does hold
  // those three bytes, so the bound that fails is the list's, not the input's.
  const auto in = unhex("c283616263");
  Stream s(in);
  ASSERT_EQ(s.List().value(), 2u);
  const auto k = s.Kind();
  EXPECT_EQ(k.kind, Kind::String);
  EXPECT_EQ(k.size, 3u);
  EXPECT_EQ(k.err, ErrElementExceedsList());
  // The error sticks until the stream moves on.
  EXPECT_EQ(s.Kind().err, ErrElementExceedsList());
}

TEST(StreamTest, EndOfListAndListEnd) {
  const auto in = unhex("c101");
  Stream s(in);
  ASSERT_TRUE(s.List());
  // A refused ListEnd consumes nothing: the element 01 can still be read afterwards. At the end of
  // the list Kind and Uint keep answering ErrEndOfList until ListEnd leaves it, and the stream
  // then stands at the end of the input.
  EXPECT_EQ(s.ListEnd(), ErrListEndBeforeEnd());
  EXPECT_EQ(s.Uint().value(), 1u);
  EXPECT_EQ(s.Kind().err, ErrEndOfList());
  EXPECT_EQ(s.Kind().err, ErrEndOfList());
  EXPECT_EQ(s.Uint().error(), ErrEndOfList());
  EXPECT_FALSE(s.ListEnd());
  EXPECT_EQ(s.ListEnd(), ErrListEndOutsideList());
  EXPECT_EQ(s.Kind().err, ErrEOF());
}

TEST(StreamTest, RawDoesNotEnterLists) {
  const auto in = unhex("c20102" "83616263" "05");
  Stream s(in);
  EXPECT_EQ(hex(s.Raw().value()), "c20102");
  EXPECT_EQ(hex(s.Raw().value()), "83616263");
  EXPECT_EQ(hex(s.Raw().value()), "05");
  EXPECT_EQ(s.Raw().error(), ErrEOF());
  // A long header is rebuilt as it was read.
  const auto longString = unhex("b838" + std::string(112, 'a'));
  // b8 is followed by one length byte, 0x38 = 56, and the 112 hex digits are those 56 bytes. That
  // is the smallest size needing the long form.
  Stream l(longString);
  EXPECT_EQ(l.Raw().value(), longString);
}

TEST(StreamTest, Bool) {
  struct Case {
    const char* in;
    bool want;
    std::string err;
  };
  // A boolean is read under the integer rules, which is why 00 fails as a non-canonical integer
  // and not as an invalid boolean, while 02 is a proper integer out of range.
  const Case cases[] = {
      {"80", false, ""},
      {"01", true, ""},
      {"02", false, "rlp: invalid boolean value: 2"},
      {"00", false, "rlp: non-canonical integer format"},
  };
  for (const Case& c : cases) {
    const auto in = unhex(c.in);
    Stream s(in);
    auto b = s.Bool();
    if (!c.err.empty()) {
      ASSERT_FALSE(b);
      EXPECT_EQ(b.error().message(), c.err);
    } else {
      EXPECT_EQ(b.value(), c.want);
    }
  }
}

TEST(StreamTest, BigIntegers) {
  // 01 and 62 digits f make exactly 32 bytes, the widest value Uint256Bytes takes; a0 is 0x80 +
  // 32. One more byte, under header a1, overflows it but still passes through bigIntBytes.
  const std::string word = "01" + std::string(62, 'f');
  const auto in32 = unhex("a0" + word);
  Stream again(in32);
  auto w = again.Uint256Bytes();
  ASSERT_TRUE(w);
  EXPECT_EQ(hex(std::vector<std::uint8_t>(w->begin(), w->end())), word);

  const auto in33 = unhex("a1" + word + "ff");
  Stream s33(in33);
  EXPECT_EQ(s33.Uint256Bytes().error(), ErrIntegerOverflow());
  Stream b33(in33);
  auto big = b33.bigIntBytes();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 33u);

  const auto leadingZero = unhex("820001");
  Stream z(leadingZero);
  EXPECT_EQ(z.bigIntBytes().error(), ErrNonCanonicalInteger());
  const auto zeroByte = unhex("00");
  Stream zb(zeroByte);
  EXPECT_EQ(zb.bigIntBytes().error(), ErrNonCanonicalInteger());
}

TEST(StreamTest, ZeroByteItemStaysAnnounced) {
  const auto in = unhex("00");
  Stream s(in);
  auto k = s.Kind();
  EXPECT_EQ(k.kind, Kind::Byte);
  EXPECT_EQ(k.size, 0u);
  EXPECT_FALSE(k.err);
  // The failed Uint leaves the item in place, so Kind announces the same byte again and Bytes can
  // still take it as raw data.
  EXPECT_EQ(s.Uint().error(), ErrNonCanonicalInteger());
  k = s.Kind();
  EXPECT_EQ(k.kind, Kind::Byte);
  EXPECT_FALSE(k.err);
  EXPECT_EQ(hex(s.Bytes().value()), "00");
}

TEST(StreamTest, NestingIsBounded) {
  // 600 lists, each holding the next, built from the inside out.
  std::vector<std::uint8_t> item = {0xC0};
  for (int i = 0; i < 600; ++i) {
    std::vector<std::uint8_t> head;
    const std::size_t n = item.size();
    // List headers by payload size: up to 55 bytes the size sits in the first byte, up to 255 it
    // needs one length byte, and above that two. Each level adds at most three bytes, so 600
    // levels stay far below the 65536 where two length bytes would run out.
    if (n < 56) {
      head = {static_cast<std::uint8_t>(0xC0 + n)};
    } else if (n < 256) {
      head = {0xF8, static_cast<std::uint8_t>(n)};
    } else {
      head = {0xF9, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    }
    head.insert(head.end(), item.begin(), item.end());
    item = std::move(head);
  }
  Stream s(item);
  Error err;
  // The loop stops at the first error, and its bound of 700 lies above the 600 real levels, so a
  // missing depth check would surface as a different error.
  for (int depth = 0; depth < 700 && !err; ++depth) {
    if (auto r = s.List(); !r) err = r.error();
  }
  EXPECT_EQ(err, ErrTooDeep());
  EXPECT_EQ(err.message(), "rlp: list nesting exceeds depth limit");
}

// A reader that hands out one byte per call and has no ReadByte.
class TrickleReader : public Reader {
 public:
  explicit TrickleReader(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
  std::pair<std::size_t, Error> Read(std::span<std::uint8_t> buf) override {
    // The end is tested before the empty buffer, so a read of zero bytes reports ErrEOF once the
    // data is used up.
    if (pos_ >= data_.size()) return {0, ErrEOF()};
    if (buf.empty()) return {0, Error()};
    buf[0] = data_[pos_++];
    return {1, Error()};
  }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

TEST(StreamTest, UnlimitedReaderDoesNotTrustHeaders) {
  // A header announcing 2^62 bytes over a reader of unknown length: the stream reads what
  // arrives and reports the early end instead of allocating the announced size.
  TrickleReader r(unhex("bb4000000000000000" "0102"));
  Stream s(r, 0);
  EXPECT_EQ(s.Bytes().error(), ErrUnexpectedEOF());

  // ff takes eight length bytes, here giving 2^64 - 1. Adding the nine header bytes that Raw must
  // also return would not fit in 64 bits, and the error has to come out before any such sum is
  // used as a size.
  TrickleReader r3(unhex("ffffffffffffffffff"));
  Stream s3(r3, 0);
  auto raw = s3.Raw();
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error(), ErrValueExceedsInput()) << raw.error().message();

  TrickleReader ok(unhex("c3010203" "80"));
  Stream s4(ok, 0);
  EXPECT_EQ(hex(s4.Raw().value()), "c3010203");
  EXPECT_EQ(hex(s4.Bytes().value()), "");
  EXPECT_EQ(s4.Kind().err, ErrEOF());
}

TEST(StreamTest, InputLimit) {
  const auto in = unhex("8301020304");
  BytesReader r(in);
  // The item takes four bytes, header included. With a limit of 3, two bytes remain after the
  // header for a string of three. With a limit of 4 it fits exactly, and the trailing 04 is out of
  // reach.
  Stream s(r, 3);
  EXPECT_EQ(s.Kind().err, ErrValueExceedsInput());
  // The limit being used up between items is the normal end.
  BytesReader r2(in);
  Stream s2(r2, 4);
  EXPECT_TRUE(s2.Bytes());
  EXPECT_EQ(s2.Kind().err, ErrEOF());
}

TEST(StreamTest, NewListAnnouncesAHeaderReadElsewhere) {
  const auto payload = unhex("0102");
  Stream s(payload);
  // The payload has no list header of its own; NewList supplies the size, 2, and from there
  // reading and ListEnd work as after List.
  s.NewList(2);
  EXPECT_EQ(s.Uint().value(), 1u);
  EXPECT_EQ(s.Uint().value(), 2u);
  EXPECT_EQ(s.Kind().err, ErrEndOfList());
  EXPECT_FALSE(s.ListEnd());
}

}  // namespace
}  // namespace ostrim::rlp
