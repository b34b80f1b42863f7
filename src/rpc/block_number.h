#pragma once
// Block numbers as the JSON-RPC interface takes them: a height, or a tag naming a block relative
// to the chain's head.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::rpc {

class BlockReference;

class BlockNumber {
 public:
  constexpr BlockNumber() = default;
  constexpr BlockNumber(std::int64_t v) : v_(v) {}  // NOLINT: a number is a block number

  constexpr std::int64_t Int64() const { return v_; }
  // The same 64 bits read as unsigned.
  constexpr std::uint64_t Uint64() const { return static_cast<std::uint64_t>(v_); }

  // A JSON string or number: a tag ("latest", "pending", "safe", "finalized", "earliest",
  // "latestExecuted"; null also means latest), a decimal number, or a "0x" hex quantity. The
  // value is unchanged on error.
  Error UnmarshalJSON(std::string_view raw);
  // The tag name for 0 and -1 to -5, "0x" and hex digits above 0; "Invalid block number %d"
  // below -5.
  Result<std::string> MarshalText() const;
  // MarshalText as a JSON string.
  Result<std::string> MarshalJSON() const;
  // The tag name for 0 and -1 to -5, else the 64 bits as an unsigned decimal number.
  std::string String() const;

  BlockReference AsBlockReference() const;

  static std::string_view goTypeName() { return "rpc.BlockNumber"; }
  friend constexpr auto operator<=>(const BlockNumber&, const BlockNumber&) = default;

 private:
  std::int64_t v_ = 0;
};

inline constexpr BlockNumber LatestExecutedBlockNumber{-5};
inline constexpr BlockNumber FinalizedBlockNumber{-4};
inline constexpr BlockNumber SafeBlockNumber{-3};
inline constexpr BlockNumber PendingBlockNumber{-2};
inline constexpr BlockNumber LatestBlockNumber{-1};
inline constexpr BlockNumber EarliestBlockNumber{0};

// "block number larger than int64".
const Error& ErrBlockNumberLargerThanInt64();

}  // namespace ostrim::rpc
