#pragma once
// The event-log record a LOG instruction makes and hands to the state. It lives in the
// namespace of the other chain records (ostrim::types), so that code in ostrim::core keeps
// reaching those as types::.

#include <cstdint>
#include <vector>

#include "common/address.h"
#include "common/hash.h"

namespace ostrim::types {

struct Log {
  common::Address Address{};
  std::vector<common::Hash> Topics{};
  std::vector<std::uint8_t> Data{};
  std::uint64_t BlockNumber = 0;
  common::Hash TxHash{};
  unsigned TxIndex = 0;
  common::Hash BlockHash{};
  unsigned Index = 0;
  bool Removed = false;

  friend bool operator==(const Log&, const Log&) = default;
};

}  // namespace ostrim::types
