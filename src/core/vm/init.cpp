/*
 * Triggers the lazy builders in turn, dropping two returned values because only building them
 * matters.
 */
#include "core/vm/init.h"

#include "core/vm/errors.h"
#include "core/vm/jump_tables.h"
#include "core/vm/opcodes.h"
#include "core/vm/precompiles.h"

namespace ostrim::vm {

void init() {
  (void)MnemonicCount();
  (void)InvalidOpCodeError(OpCode::INVALID);
  InitJumpTables();
  initPrecompiles();
}

}  // namespace ostrim::vm
