#pragma once
// Iteration over key-value pairs in a range of a table.

#include <cstdint>
#include <span>

#include "base/error.h"

namespace ostrim::kv {

// A key or value as the store hands it out: valid until the next positioning call on the same
// cursor or iterator, or the end of the transaction.
using Bytes = std::span<const std::uint8_t>;

struct KVPair {
  Bytes k;
  Bytes v;
};

}  // namespace ostrim::kv

namespace ostrim::kv::iter {

class KV {
 public:
  virtual ~KV() = default;
  virtual bool HasNext() = 0;
  virtual Result<KVPair> Next() = 0;
};

}  // namespace ostrim::kv::iter

namespace ostrim::kv::order {

// The direction of a range.
using By = bool;
inline constexpr By Asc = true;
inline constexpr By Desc = false;

}  // namespace ostrim::kv::order
