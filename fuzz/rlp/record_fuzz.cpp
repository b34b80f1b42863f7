// Arbitrary bytes decoded into typed records of every kind of field. A record without optional
// fields must re-encode to exactly the input it accepted; one with optional fields drops zero
// trailing fields, so its encoding must at least be stable under another round.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/address.h"
#include "common/hash.h"
#include "common/math/bigint.h"
#include "common/u256/int.h"
#include "rlp/rlp.h"

namespace fuzzrec {

namespace rlp = ostrim::rlp;

struct Leaf {
  std::uint64_t N = 0;
  std::string S;
  bool B = false;
  std::array<std::uint8_t, 4> A{};
  std::uint16_t Short = 0;
};
BOOST_DESCRIBE_STRUCT(Leaf, (), (N, S, B, A, Short))

struct Node {
  std::uint8_t Small = 0;
  std::unique_ptr<Node> Next;
  std::vector<Leaf> Leaves;
  ostrim::math::BigInt Big;
  ostrim::u256::Int Word;
  ostrim::common::Hash H;
  std::optional<std::vector<std::uint8_t>> Blob;
  std::shared_ptr<ostrim::common::Address> Who;
  std::vector<rlp::RawValue> Rest;
  // Next is recursive, so an empty value has to read as null for a chain of nodes to end. Rest
  // takes whatever elements remain in the list and so must stay the last field.
  static constexpr auto rlpTags() {
    return std::array{rlp::FieldTag{"Next", "nil"}, rlp::FieldTag{"Who", "nilString"},
                      rlp::FieldTag{"Rest", "tail"}};
  }
};
BOOST_DESCRIBE_STRUCT(Node, (), (Small, Next, Leaves, Big, Word, H, Blob, Who, Rest))

struct WithOptional {
  std::uint64_t A = 0;
  std::vector<std::uint8_t> B;
  std::unique_ptr<ostrim::math::BigInt> C;
  std::optional<std::uint64_t> D;
  // Optional fields may be absent only from the end of the list, so every field after the first
  // optional one is optional too.
  static constexpr auto rlpTags() {
    return std::array{rlp::FieldTag{"B", "optional"}, rlp::FieldTag{"C", "optional"},
                      rlp::FieldTag{"D", "optional,nil"}};
  }
};
BOOST_DESCRIBE_STRUCT(WithOptional, (), (A, B, C, D))

}  // namespace fuzzrec

namespace {

namespace rlp = ostrim::rlp;

void check(bool ok) {
  if (!ok) std::abort();
}

// A rejected input passes. An accepted one must be the only spelling of its value: if the decoder
// took the bytes 81 05 for the integer 5, the encoder would write 05 and the comparison would
// abort.
template <class T>
void exact(std::span<const std::uint8_t> in) {
  T v{};
  if (rlp::DecodeBytes(in, v)) return;
  auto out = rlp::EncodeToBytes(v);
  check(out.has_value());
  check(std::vector<std::uint8_t>(in.begin(), in.end()) == *out);
}

// Compares the first encoding with the second, not with the input. For example, C2 05 80 gives A =
// 5 and an empty B; B is dropped on writing, leaving C1 05, which must then decode and encode to
// itself.
template <class T>
void stable(std::span<const std::uint8_t> in) {
  T v{};
  if (rlp::DecodeBytes(in, v)) return;
  auto once = rlp::EncodeToBytes(v);
  check(once.has_value());
  T again{};
  check(!rlp::DecodeBytes(*once, again));
  auto twice = rlp::EncodeToBytes(again);
  check(twice.has_value() && *twice == *once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  // Each target decodes the same bytes from the start, so a rejection by one does not keep the
  // others from running.
  exact<fuzzrec::Node>(in);
  exact<std::vector<fuzzrec::Leaf>>(in);
  stable<fuzzrec::WithOptional>(in);
  return 0;
}
