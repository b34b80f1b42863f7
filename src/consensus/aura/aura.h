#pragma once
// The AuRa engine's fixed values.

#include "common/hash.h"

namespace ostrim::consensus::aura {

// The topic of the validator-set contract's change event: the Keccak-256 of
// "InitiateChange(bytes32,address[])".
const common::Hash& initiateChangeEventTopic();

// Computes the topic; runs after the Keccak hasher pool exists. Idempotent and thread-safe; the
// topic is also computed on first use.
void init();

}  // namespace ostrim::consensus::aura
