#pragma once
// Package values of the state implementation, made at start-up.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/address.h"
#include "common/hash.h"
#include "metrics/kinds.h"

namespace ostrim::core::state {

// 0xffff…fffe: the sender of system calls.
const common::Address& systemAccountAddress();
// 0x00…03: the RIPEMD-160 precompile.
const common::Address& ripemdPrecompileAddress();
// "exec_txs_done".
const std::shared_ptr<metrics::Counter>& execTxsDoneCounter();
// Keccak-256 of the empty byte string.
const std::vector<std::uint8_t>& emptyCodeKeccak();
const common::Hash& emptyCodeKeccakHash();

// Makes the values above in that order. Runs after metrics::init and crypto::init; idempotent.
void init();

}  // namespace ostrim::core::state
