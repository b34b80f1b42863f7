#pragma once
// The process's library contexts. They are made once at start with the signing and verification
// tables and the two fatal callbacks, never destroyed, and read-only afterwards, so any number of
// threads may use them at once without locks.

#include <secp256k1.h>

#include <vector>

namespace ostrim::secp256k1 {

// A library context as the wrapper's callers pass it around.
struct Context {
  secp256k1_context* context = nullptr;
};

// A new context with the signing and verification tables and both callbacks installed.
secp256k1_context* initContext();

// The context behind verification, key encoding, point multiplication and Ecrecover.
const Context& sharedContext();

// One further context per logical processor counted at start.
const std::vector<secp256k1_context*>& cpuContexts();

// The logical processors this process may run on.
unsigned logicalProcessorCount();

// Makes the curve instance, then sharedContext, then cpuContexts; idempotent and thread-safe.
void init();

}  // namespace ostrim::secp256k1
