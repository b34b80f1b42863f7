#pragma once
// The thirteen per-fork instruction tables, each built by its fork's constructor from its
// predecessor's, once per process and read-only afterwards.

#include <span>

#include "chain/rules.h"
#include "core/vm/jump_table.h"

namespace ostrim::vm {

JumpTable newFrontierInstructionSet();
JumpTable newHomesteadInstructionSet();
JumpTable newTangerineWhistleInstructionSet();
JumpTable newSpuriousDragonInstructionSet();
JumpTable newByzantiumInstructionSet();
JumpTable newConstantinopleInstructionSet();
JumpTable newIstanbulInstructionSet();
JumpTable newBerlinInstructionSet();
JumpTable newLondonInstructionSet();
JumpTable newShanghaiInstructionSet();
JumpTable newNapoliInstructionSet();
JumpTable newCancunInstructionSet();
JumpTable newPragueInstructionSet();

// The fork steps, named after the EIP each applies.
void enable1344(JumpTable& jt);
void enable1884(JumpTable& jt);
void enable2200(JumpTable& jt);
void enable2929(JumpTable& jt);
void enable3529(JumpTable& jt);
void enable3198(JumpTable& jt);
void enable3855(JumpTable& jt);
void enable3860(JumpTable& jt);
void enable1153(JumpTable& jt);
void enable5656(JumpTable& jt);
void enable6780(JumpTable& jt);
void enable4844(JumpTable& jt);
void enable7516(JumpTable& jt);

enum class Fork {
  Frontier, Homestead, TangerineWhistle, SpuriousDragon, Byzantium, Constantinople, Istanbul,
  Berlin, London, Shanghai, Napoli, Cancun, Prague,
};

// The process's table of a fork, built on first use (InitJumpTables builds all of them).
const JumpTable& ForkJumpTable(Fork fork);
// The fork of the latest table in force under the rules.
Fork ForkOf(const chain::Rules& rules);
// Builds every table; start-up calls it so no table is built while code runs.
void InitJumpTables();

// Applies the fork step of an EIP number to the table; false for a number without one.
bool EnableEIP(int eip, JumpTable& jt);

}  // namespace ostrim::vm
