/*
 * Converts block numbers between a signed 64-bit value and their JSON or text form. Reading tries
 * the tags, then decimal, then hex; writing runs from MarshalJSON through MarshalText to tagName,
 * which String uses too. Heights and tags share the one integer, so a parsed height must never
 * land among the negative values.
 */
#include "rpc/block_number.h"

#include <charconv>
#include <limits>
#include <optional>

#include "base/format.h"
#include "base/json.h"
#include "common/hexutil/hex.h"
#include "rpc/block_reference.h"
#include "rpc/text.h"

namespace ostrim::rpc {
namespace {

// Zero counts as a tag, so height 0 is written as "earliest" and not as "0x0".
std::optional<std::string_view> tagName(std::int64_t v) {
  switch (v) {
    case 0: return "earliest";
    case -1: return "latest";
    case -2: return "pending";
    case -3: return "safe";
    case -4: return "finalized";
    case -5: return "latestExecuted";
    default: return std::nullopt;
  }
}

}  // namespace

const Error& ErrBlockNumberLargerThanInt64() {
  static const Error err = NewError("block number larger than int64");
  return err;
}

Error BlockNumber::UnmarshalJSON(std::string_view raw) {
  std::string_view input = trimSpace(raw);
  // The size test stops a lone quote character from counting as both the opening and the closing
  // one.
  if (input.size() > 1 && input.front() == '"' && input.back() == '"') {
    input = input.substr(1, input.size() - 2);
  }
  if (input == "null" || input == "latest") {
    v_ = LatestBlockNumber.v_;
    return {};
  }
  if (input == "pending") {
    v_ = PendingBlockNumber.v_;
    return {};
  }
  if (input == "safe") {
    v_ = SafeBlockNumber.v_;
    return {};
  }
  if (input == "finalized") {
    v_ = FinalizedBlockNumber.v_;
    return {};
  }
  if (input == "earliest") {
    v_ = EarliestBlockNumber.v_;
    return {};
  }
  if (input == "latestExecuted") {
    v_ = LatestExecutedBlockNumber.v_;
    return {};
  }
  std::uint64_t n = 0;
  if (std::optional<std::uint64_t> dec = parseDecimalUint64(input)) {
    n = *dec;
  } else {
    Result<std::uint64_t> hex = hexutil::DecodeUint64(input);
    if (!hex) return hex.error();
    n = *hex;
  }
  // Without this limit the cast below could turn a height into a tag: 0xffffffffffffffff would
  // become -1, which is latest.
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return ErrBlockNumberLargerThanInt64();
  }
  v_ = static_cast<std::int64_t>(n);
  return {};
}

Result<std::string> BlockNumber::MarshalText() const {
  // Refused before the unsigned cast below, which would make -6 come out as 0xfffffffffffffffa.
  if (v_ < LatestExecutedBlockNumber.v_) {
    return std::unexpected(Errorf("Invalid block number %d", v_));
  }
  if (std::optional<std::string_view> tag = tagName(v_)) return std::string(*tag);
  return hexutil::EncodeUint64(static_cast<std::uint64_t>(v_));
}

Result<std::string> BlockNumber::MarshalJSON() const {
  Result<std::string> text = MarshalText();
  if (!text) {
    return std::unexpected(
        Errorf("json: error calling MarshalText for type %s: %w", goTypeName(), text.error()));
  }
  std::string out;
  AppendJsonString(out, *text);
  return out;
}

std::string BlockNumber::String() const {
  if (std::optional<std::string_view> tag = tagName(v_)) return std::string(*tag);
  // Unlike MarshalText this cannot fail: -6 has no tag and prints as 18446744073709551610.
  return std::to_string(Uint64());
}

}  // namespace ostrim::rpc
