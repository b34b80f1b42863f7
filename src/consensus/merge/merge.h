#pragma once
// The proof-of-stake transition's fixed values (EIP-3675).

#include "common/math/bigint.h"

namespace ostrim::consensus::merge {

// The difficulty of every block after the transition: zero. It is the shared constant zero, not
// a copy, so callers must never change it.
const math::BigInt& PosBlockDifficulty();

// Nothing to make beyond the shared constant; kept so start-up names every engine. Idempotent.
void init();

}  // namespace ostrim::consensus::merge
