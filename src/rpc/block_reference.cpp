/*
 * Reads, writes, compares and builds references that name a block by number or by hash. Reading
 * goes through decode, which tries the object form, then a bare decimal, then a string holding a
 * tag, a hash or a hex quantity; its result replaces the target only on success. The ref_detail
 * helpers build references straight from C++ values. A number is held through a shared pointer to
 * const, where null means that none is given.
 */
#include "rpc/block_reference.h"

#include <limits>

#include "base/json.h"
#include "base/json_decode.h"
#include "common/hexutil/hex.h"
#include "rpc/text.h"

namespace ostrim::rpc {
namespace {

// The object form, read with the JSON decoder's rules (keys also match regardless of case).
struct ObjectForm {
  // Optional, so that decode can tell an absent key from height 0 or a zero hash.
  std::optional<BlockNumber> blockNumber;
  std::optional<common::Hash> blockHash;
  bool requireCanonical = false;

  static constexpr auto jsonFields() {
    return JsonFields(JsonField("blockNumber", &ObjectForm::blockNumber),
                      JsonField("blockHash", &ObjectForm::blockHash),
                      JsonField("requireCanonical", &ObjectForm::requireCanonical));
  }
  static std::string_view goTypeName() { return "rpc.BlockNumberOrHash"; }
};

// Looks only at the first character after JSON whitespace; empty or blank input is not an object.
bool isObject(std::string_view raw) {
  const std::size_t at = raw.find_first_not_of(" \t\r\n");
  return at != std::string_view::npos && raw[at] == '{';
}

// Both the bare decimal and the hex string end here. The largest height accepted is
// 9223372036854775807; one more would wrap to a negative value in the cast, where the tags live.
Result<BlockNumberOrHash> fromNumber(std::uint64_t n) {
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(ErrBlockNumberTooHigh());
  }
  BlockNumberOrHash out;
  out.BlockNumber = std::make_shared<const BlockNumber>(static_cast<std::int64_t>(n));
  return out;
}

Result<BlockNumberOrHash> fromTag(BlockNumber n) {
  BlockNumberOrHash out;
  out.BlockNumber = std::make_shared<const BlockNumber>(n);
  return out;
}

Result<BlockNumberOrHash> decode(std::string_view raw) {
  ObjectForm obj;
  Error objErr = JsonUnmarshal(raw, obj);
  if (!objErr) {
    // An object must name exactly one of the two, so {"requireCanonical": true} alone is refused
    // by the second check.
    if (obj.blockNumber && obj.blockHash) return std::unexpected(ErrBothHashAndNumber());
    if (!obj.blockNumber && !obj.blockHash) return std::unexpected(ErrNeitherHashNorNumber());
    BlockNumberOrHash out;
    if (obj.blockNumber) out.BlockNumber = std::make_shared<const BlockNumber>(*obj.blockNumber);
    out.BlockHash = obj.blockHash;
    out.RequireCanonical = obj.requireCanonical;
    return out;
  }
  // Reading an object as a string below could only fail with a message about strings.
  if (isObject(raw)) return std::unexpected(objErr);

  // Tried on the raw text before the string decoding, which an unquoted number would fail.
  if (std::optional<std::uint64_t> n = parseDecimalUint64(raw)) return fromNumber(*n);

  std::string input;
  if (Error err = JsonUnmarshal(raw, input)) return std::unexpected(err);
  if (input == "safe") return fromTag(SafeBlockNumber);
  if (input == "latest") return fromTag(LatestBlockNumber);
  if (input == "pending") return fromTag(PendingBlockNumber);
  if (input == "earliest") return fromTag(EarliestBlockNumber);
  if (input == "finalized") return fromTag(FinalizedBlockNumber);
  // A hash is "0x" plus 64 hex digits, 66 characters. The length decides before the quantity
  // decoding below, since 64 digits are far more than a 64-bit number can hold.
  if (input.size() == 66) {
    common::Hash hash;
    if (Error err = hash.UnmarshalText(input)) return std::unexpected(err);
    BlockNumberOrHash out;
    out.BlockHash = hash;
    return out;
  }
  Result<std::uint64_t> n = hexutil::DecodeUint64(input);
  if (!n) return std::unexpected(n.error());
  return fromNumber(*n);
}

}  // namespace

const Error& ErrBothHashAndNumber() {
  static const Error err =
      NewError("cannot specify both BlockHash and BlockNumber, choose one or the other");
  return err;
}

const Error& ErrNeitherHashNorNumber() {
  static const Error err =
      NewError("at least one of BlockNumber or BlockHash is needed if a dictionary is provided");
  return err;
}

const Error& ErrBlockNumberTooHigh() {
  static const Error err = NewError("blocknumber too high");
  return err;
}

Error BlockNumberOrHash::UnmarshalJSON(std::string_view raw) {
  Result<BlockNumberOrHash> v = decode(raw);
  if (!v) return v.error();
  *this = std::move(*v);
  return {};
}

Result<std::string> BlockNumberOrHash::MarshalJSON() const {
  std::string out = "{";
  if (BlockNumber) {
    // Fails for a number below -5, which has no text form; the partly built output is then
    // dropped.
    Result<std::string> n = BlockNumber->MarshalJSON();
    if (!n) return n;
    out += "\"blockNumber\":" + *n;
  }
  if (BlockHash) {
    // A size above 1 means that a member already follows the opening brace, so a comma is due.
    // With a hash alone the size is still 1 and none is written.
    if (out.size() > 1) out += ',';
    out += "\"blockHash\":";
    AppendJsonString(out, BlockHash->Hex());
  }
  if (RequireCanonical) {
    if (out.size() > 1) out += ',';
    out += "\"requireCanonical\":true";
  }
  out += '}';
  return out;
}

// Compares the numbers pointed to, not the pointers, so two references made separately for height
// 7 are equal. A held number never equals an absent one.
bool operator==(const BlockNumberOrHash& a, const BlockNumberOrHash& b) {
  const bool sameNumber = a.BlockNumber && b.BlockNumber ? *a.BlockNumber == *b.BlockNumber
                                                         : !a.BlockNumber && !b.BlockNumber;
  return sameNumber && a.BlockHash == b.BlockHash && a.RequireCanonical == b.RequireCanonical;
}

std::pair<BlockNumber, bool> BlockReference::Number() const {
  if (BlockNumber) return {*BlockNumber, true};
  // The rpc:: prefix is needed because the inherited member BlockNumber hides the type of that
  // name here.
  return {rpc::BlockNumber(0), false};
}

std::pair<common::Hash, bool> BlockReference::Hash() const {
  if (BlockHash) return {*BlockHash, true};
  return {common::Hash(), false};
}

std::string BlockReference::String() const {
  // The fields are public, so both may be set; the number then wins.
  if (BlockNumber) return BlockNumber->String();
  if (BlockHash) return BlockHash->Hex();
  return {};
}

// The qualified name reaches the free template; unqualified, it would find this member function,
// which takes no argument.
BlockReference BlockNumber::AsBlockReference() const { return rpc::AsBlockReference(*this); }

namespace ref_detail {

// Keeps the caller's pointer instead of copying the number, so the reference shares ownership of
// it.
BlockReference ofNumber(std::shared_ptr<const BlockNumber> n) {
  BlockReference r;
  r.BlockNumber = std::move(n);
  return r;
}

BlockReference ofHash(const common::Hash& h) {
  BlockReference r;
  r.BlockHash = h;
  return r;
}

Result<BlockReference> ofBig(const math::BigInt* v) {
  if (v == nullptr) return BlockReference();
  // The range check has to come before Int64, which can give the true value only when it fits.
  if (!v->IsInt64()) return std::unexpected(ErrBlockNumberLargerThanInt64());
  return ofNumber(std::make_shared<const BlockNumber>(v->Int64()));
}

}  // namespace ref_detail

}  // namespace ostrim::rpc
