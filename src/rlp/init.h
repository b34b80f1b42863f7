#pragma once

namespace ostrim::rlp {

// Makes the error values and the pools of encode buffers and decode streams; idempotent and
// thread-safe. The type cache needs no start-up work: its entries are built on first use.
void init();

}  // namespace ostrim::rlp
