#pragma once
// The access list of an EIP-2930 transaction: addresses with the storage keys the transaction
// declares it will touch.

#include <vector>

#include "common/address.h"
#include "common/hash.h"

namespace ostrim::types {

struct AccessTuple {
  common::Address Address;                // JSON "address"
  std::vector<common::Hash> StorageKeys;  // JSON "storageKeys"

  friend bool operator==(const AccessTuple&, const AccessTuple&) = default;
};

using AccessList = std::vector<AccessTuple>;

}  // namespace ostrim::types
