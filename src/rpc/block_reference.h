#pragma once
// A block named by number or by hash, as RPC methods take it.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "common/hash.h"
#include "common/math/bigint.h"
#include "rpc/block_number.h"

namespace ostrim::rpc {

// JSON: {"blockNumber": ..., "blockHash": ..., "requireCanonical": ...}, each key left out when
// empty. Read from that object, from a bare decimal number, or from a string holding a tag, a
// 66-character hash or a "0x" quantity.
class BlockNumberOrHash {
 public:
  // Shared with whoever made the reference from a shared block number.
  std::shared_ptr<const rpc::BlockNumber> BlockNumber;
  std::optional<common::Hash> BlockHash;
  bool RequireCanonical = false;

  // The reference is unchanged on error. When the value is a JSON object that does not decode,
  // the error is that of the failing member.
  Error UnmarshalJSON(std::string_view raw);
  Result<std::string> MarshalJSON() const;

  static std::string_view goTypeName() { return "rpc.BlockNumberOrHash"; }
  friend bool operator==(const BlockNumberOrHash& a, const BlockNumberOrHash& b);
};

class BlockReference : public BlockNumberOrHash {
 public:
  BlockReference() = default;
  explicit BlockReference(BlockNumberOrHash v) : BlockNumberOrHash(std::move(v)) {}

  // The number and true when one is held, else 0 and false.
  std::pair<rpc::BlockNumber, bool> Number() const;
  // The hash and true when one is held, else the zero hash and false.
  std::pair<common::Hash, bool> Hash() const;
  // The number's String, else the hash's hex, else "".
  std::string String() const;

  static std::string_view goTypeName() { return "rpc.BlockReference"; }
};

// "cannot specify both BlockHash and BlockNumber, choose one or the other".
const Error& ErrBothHashAndNumber();
// "at least one of BlockNumber or BlockHash is needed if a dictionary is provided".
const Error& ErrNeitherHashNorNumber();
// "blocknumber too high".
const Error& ErrBlockNumberTooHigh();

namespace ref_detail {

template <class T>
inline constexpr bool kIsBigRef =
    std::same_as<T, const math::BigInt*> || std::same_as<T, math::BigInt*> ||
    std::same_as<T, std::shared_ptr<const math::BigInt>> ||
    std::same_as<T, std::shared_ptr<math::BigInt>>;

BlockReference ofNumber(std::shared_ptr<const BlockNumber> n);
BlockReference ofHash(const common::Hash& h);
// Null is the empty reference; a value outside the signed 64-bit range is
// ErrBlockNumberLargerThanInt64.
Result<BlockReference> ofBig(const math::BigInt* v);

}  // namespace ref_detail

// The reference a value names, by the value's type (RequireCanonical is always false):
//   std::int64_t, BlockNumber, std::uint64_t (read as signed): that number;
//   std::shared_ptr<BlockNumber>: that same number, shared;
//   common::Hash, a pointer or shared pointer to one: a copy of the hash (null: empty);
//   a pointer or shared pointer to a math::BigInt: a Result, empty for null, the number when it
//   fits in 64 signed bits, else an error;
//   any other type: the empty reference.
template <class T>
auto AsBlockReference(const T& v) {
  using ref_detail::ofNumber;
  if constexpr (ref_detail::kIsBigRef<T>) {
    if constexpr (std::is_pointer_v<T>) return ref_detail::ofBig(v);
    else return ref_detail::ofBig(v.get());
  } else if constexpr (std::same_as<T, std::int64_t> || std::same_as<T, std::uint64_t>) {
    return ofNumber(std::make_shared<const BlockNumber>(static_cast<std::int64_t>(v)));
  } else if constexpr (std::same_as<T, BlockNumber>) {
    return ofNumber(std::make_shared<const BlockNumber>(v));
  } else if constexpr (std::same_as<T, std::shared_ptr<BlockNumber>> ||
                       std::same_as<T, std::shared_ptr<const BlockNumber>>) {
    return v ? ofNumber(v) : BlockReference();
  } else if constexpr (std::same_as<T, common::Hash>) {
    return ref_detail::ofHash(v);
  } else if constexpr (std::same_as<T, const common::Hash*> || std::same_as<T, common::Hash*> ||
                       std::same_as<T, std::shared_ptr<common::Hash>> ||
                       std::same_as<T, std::shared_ptr<const common::Hash>>) {
    return v ? ref_detail::ofHash(*v) : BlockReference();
  } else {
    return BlockReference();
  }
}

}  // namespace ostrim::rpc
