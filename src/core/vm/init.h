#pragma once
// Start-up of the interpreter package: everything it would otherwise build on first use.

namespace ostrim::vm {

// Builds the mnemonic map, the invalid-opcode error values and the thirteen fork tables.
// Idempotent and thread-safe.
void init();

}  // namespace ostrim::vm
