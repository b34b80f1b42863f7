#pragma once

namespace ostrim::core {

// The package's start-up: registers the block-execution metric, reads the development signer's
// key setting, and fills the system-contract code records from the bor networks' allocations and
// the gnosis token contract's two codes. Runs after params::init (the networks' configurations),
// types::init, secp256k1::init and metrics::init; calls core::systemcontracts::init itself.
// Idempotent; malformed built-in data or a malformed key setting ends the process.
void init();

}  // namespace ostrim::core
