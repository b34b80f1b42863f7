/*
 * Forwards to the shared zero, so init only touches that constant early.
 */
#include "consensus/merge/merge.h"

#include "common/big.h"

namespace ostrim::consensus::merge {

const math::BigInt& PosBlockDifficulty() { return common::BigInt0(); }

void init() { PosBlockDifficulty(); }

}  // namespace ostrim::consensus::merge
