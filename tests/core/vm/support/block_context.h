#pragma once
// Test tooling: the block context the test runners and unit tests share.

#include <cstdint>

#include "common/hash.h"
#include "core/vm/evmtypes/evmtypes.h"

namespace ostrim::vm::testing {

// The test files' block hashes: Keccak-256 of the block number in decimal.
common::Hash TestBlockHash(std::uint64_t number);

// Transfers that test and move balances, and TestBlockHash; the block fields are left zero.
evmtypes::BlockContext TestBlockContext();

}  // namespace ostrim::vm::testing
