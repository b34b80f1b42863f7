/*
 * Checks how record types are turned into coding rules: which field tags are accepted, which are
 * refused and with what text, and which fields are left out. Each small struct carries one tag
 * situation, described to Boost.Describe so its members can be walked. Bad tags surface as errors
 * when a value is coded, so a wrong record still compiles. The last test starts several threads on
 * types not used elsewhere here, to exercise the first build under contention.
 */
#include "rlp/typecache.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rlp/decode.h"
#include "rlp/encode.h"
#include "test_util.h"

namespace ostrim::rlp {
namespace {

using testing::hex;
using testing::unhex;

// Both directions of a record fail to build with the same error.
template <class T>
std::string buildError() {
  const Error enc = ErrorOf(EncodeToBytes(T{}));
  T v{};
  // c0 is a well-formed empty list, so the error has to come from the type itself. Equal messages
  // show it is raised before the list is found too short for the record's fields.
  const Error dec = DecodeBytes(unhex("c0"), v);
  EXPECT_EQ(enc.message(), dec.message());
  return enc.message();
}

struct MissingOptional {
  std::uint64_t A = 0;
  std::uint64_t B = 0;
  // Once a field is optional, later coded fields must be too; otherwise a short list could not
  // tell which one is absent. The error names B, the field lacking the tag, not A.
  static constexpr auto rlpTags() { return std::array{FieldTag{"A", "optional"}}; }
};
BOOST_DESCRIBE_STRUCT(MissingOptional, (), (A, B))

struct TailNotLast {
  std::vector<std::uint64_t> T;
  std::uint64_t After = 0;
  // After is ignored by its "-" tag, yet it still counts for position: T is not the last declared
  // field and is refused.
  static constexpr auto rlpTags() {
    return std::array{FieldTag{"T", "tail"}, FieldTag{"After", "-"}};
  }
};
BOOST_DESCRIBE_STRUCT(TailNotLast, (), (T, After))

struct OptionalThenTail {
  std::vector<std::uint64_t> T;
  // "tail" and "optional" exclude each other. The word read second is the one reported: here
  // \"tail\", in TailThenOptional \"optional\".
  static constexpr auto rlpTags() { return std::array{FieldTag{"T", "optional,tail"}}; }
};
BOOST_DESCRIBE_STRUCT(OptionalThenTail, (), (T))

struct TailThenOptional {
  std::vector<std::uint64_t> T;
  static constexpr auto rlpTags() { return std::array{FieldTag{"T", "tail,optional"}}; }
};
BOOST_DESCRIBE_STRUCT(TailThenOptional, (), (T))

struct TailNotSlice {
  std::uint64_t T = 0;
  static constexpr auto rlpTags() { return std::array{FieldTag{"T", "tail"}}; }
};
BOOST_DESCRIBE_STRUCT(TailNotSlice, (), (T))

struct NilNotPointer {
  std::uint64_t P = 0;
  static constexpr auto rlpTags() { return std::array{FieldTag{"P", "nil"}}; }
};
BOOST_DESCRIBE_STRUCT(NilNotPointer, (), (P))

struct UnknownTag {
  std::uint64_t A = 0;
  static constexpr auto rlpTags() { return std::array{FieldTag{"A", "x"}}; }
};
BOOST_DESCRIBE_STRUCT(UnknownTag, (), (A))

struct LooseTag {
  std::uint64_t A = 0;
  std::optional<std::uint64_t> B;
  static constexpr auto rlpTags() {
    // Blanks around a word and the empty word after the last comma are skipped, so this reads as
    // nil plus optional.
    return std::array{FieldTag{"B", " nil , optional ,"}};
  }
};
BOOST_DESCRIBE_STRUCT(LooseTag, (), (A, B))

struct SignedField {
  std::uint64_t A = 0;
  std::int64_t B = 0;
};
BOOST_DESCRIBE_STRUCT(SignedField, (), (A, B))

// The private member is not coded, whatever its tag would say.
class WithPrivate {
 public:
  std::uint64_t A = 0;
  std::uint64_t B = 0;

 private:
  std::int64_t hidden_ = 0;
  BOOST_DESCRIBE_CLASS(WithPrivate, (), (A, B), (), (hidden_))
};

// "-" fields do not count for the optional rule.
struct IgnoredAfterOptional {
  std::uint64_t A = 0;
  std::uint64_t B = 0;
  std::int64_t C = 0;
  static constexpr auto rlpTags() {
    // C is an int64, a type that cannot be coded, and it follows the optional B without being
    // optional. The "-" lifts both rules.
    return std::array{FieldTag{"B", "optional"}, FieldTag{"C", "-"}};
  }
};
BOOST_DESCRIBE_STRUCT(IgnoredAfterOptional, (), (A, B, C))

// Tags are parsed before field types are looked at.
struct TagErrorBeforeTypeError {
  // Two errors compete: A has an unsupported type and B a bad tag. The tag error wins although A
  // is declared first.
  std::int64_t A = 0;
  std::uint64_t B = 0;
  static constexpr auto rlpTags() { return std::array{FieldTag{"B", "bogus"}}; }
};
BOOST_DESCRIBE_STRUCT(TagErrorBeforeTypeError, (), (A, B))

TEST(TypeCacheTest, TagErrors) {
  EXPECT_EQ(buildError<MissingOptional>(),
            "rlp: struct field rlp.MissingOptional.B needs \"optional\" tag");
  EXPECT_EQ(buildError<TailNotLast>(),
            "rlp: invalid struct tag \"tail\" for rlp.TailNotLast.T (must be on last field)");
  EXPECT_EQ(buildError<OptionalThenTail>(),
            "rlp: invalid struct tag \"tail\" for rlp.OptionalThenTail.T (also has \"optional\" "
            "tag)");
  EXPECT_EQ(buildError<TailThenOptional>(),
            "rlp: invalid struct tag \"optional\" for rlp.TailThenOptional.T (also has \"tail\" "
            "tag)");
  EXPECT_EQ(buildError<TailNotSlice>(),
            "rlp: invalid struct tag \"tail\" for rlp.TailNotSlice.T (field type is not slice)");
  EXPECT_EQ(buildError<NilNotPointer>(),
            "rlp: invalid struct tag \"nil\" for rlp.NilNotPointer.P (field is not a pointer)");
  EXPECT_EQ(buildError<UnknownTag>(), "rlp: unknown struct tag \"x\" on rlp.UnknownTag.A");
  EXPECT_EQ(buildError<SignedField>(),
            "rlp: type int64 is not RLP-serializable (struct field rlp.SignedField.B)");
  EXPECT_EQ(buildError<TagErrorBeforeTypeError>(),
            "rlp: unknown struct tag \"bogus\" on rlp.TagErrorBeforeTypeError.B");
  // Callers can tell the two failures apart by type: a bad tag is a StructTagError, an unsupported
  // member type a StructFieldError.
  EXPECT_TRUE(As<StructTagError>(ErrorOf(EncodeToBytes(TailNotSlice{}))));
  EXPECT_TRUE(As<StructFieldError>(ErrorOf(EncodeToBytes(SignedField{}))));
}

TEST(TypeCacheTest, AcceptedTags) {
  // B is empty and optional at the end of the record, so nothing is written for it: c1 is a list
  // of one byte, 01.
  EXPECT_EQ(hex(EncodeToBytes(LooseTag{1, std::nullopt}).value()), "c101");
  LooseTag t;
  // B starts with a value so that the decode must clear it; an untouched field would still hold 4.
  t.B = 4;
  ASSERT_FALSE(DecodeBytes(unhex("c20180"), t));
  EXPECT_FALSE(t.B);
  // "nil" on a pointer to an integer stands for 0x80; 0xC0 is the wrong kind.
  EXPECT_EQ(DecodeBytes(unhex("c201c0"), t).message(),
            "rlp: wrong kind of empty value (got List, want String) for *uint64, decoding into "
            "(rlp.LooseTag).B");
}

TEST(TypeCacheTest, UncodedFields) {
  // Two zero integers give 80 80. The private int64 neither adds an element nor makes the type
  // fail.
  EXPECT_EQ(hex(EncodeToBytes(WithPrivate{}).value()), "c28080");
  // B is zero and optional, so it is dropped, and C = 5 leaves no trace.
  EXPECT_EQ(hex(EncodeToBytes(IgnoredAfterOptional{1, 0, 5}).value()), "c101");
}

// A type whose first use races between threads is built once; every thread sees the same
// error value and the same encoding.
struct Racy {
  std::uint64_t A = 1;
  std::vector<std::string> B{"x"};
};
BOOST_DESCRIBE_STRUCT(Racy, (), (A, B))
struct RacyBad {
  // A double has no RLP form, so this type's build ends in an error, which must be shared just as
  // a good result is.
  double D = 0;
};
BOOST_DESCRIBE_STRUCT(RacyBad, (), (D))

TEST(TypeCacheTest, ConcurrentFirstUse) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  // Both vectors get their full size before the threads start. Each thread then writes its own
  // slot, so no lock is needed and no resize can move the elements.
  std::vector<std::string> encodings(kThreads);
  std::vector<Error> errors(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      // Spins until the last thread has arrived, so that the first encodings start as close
      // together as possible.
      while (ready.load() < kThreads) {
      }
      for (int n = 0; n < 200; ++n) {
        encodings[i] = hex(EncodeToBytes(Racy{}).value());
        Racy back;
        EXPECT_FALSE(DecodeBytes(unhex(encodings[i]), back));
        errors[i] = ErrorOf(EncodeToBytes(RacyBad{}));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    // c3 holds three bytes: 01 for A, then c1 78, a list with the single character x.
    EXPECT_EQ(encodings[i], "c301c178");
    EXPECT_EQ(errors[i], errors[0]);
  }
  // Without this check, a run in which no thread got an error would also pass the comparisons
  // above.
  EXPECT_TRUE(errors[0]);
}

}  // namespace
}  // namespace ostrim::rlp
