/*
 * Checks a table slot by slot and derives each depth ceiling from pops and pushes: 2 in and 1 out
 * gives 1024 + 2 - 1 = 1025.
 */
#include "core/vm/jump_table.h"

#include "base/fatal.h"

namespace ostrim::vm {

void validateAndFillMaxStack(JumpTable& jt) {
  for (unsigned i = 0; i < jt.size(); ++i) {
    operation& op = jt[i];
    if (op.execute == nullptr) fatalf("op 0x%x is not set", i);
    if (op.memorySize != nullptr && op.dynamicGas == nullptr) {
      fatalf("op %v has dynamic memory but not dynamic gas", static_cast<OpCode>(i));
    }
    op.maxStack = maxStack(op.numPop, op.numPush);
  }
}

}  // namespace ostrim::vm
