/*
 * Checks the opcode tables at two levels: first the validator that works out each entry's
 * maxStack, on tables built by hand, then the finished tables that ForkJumpTable returns for each
 * fork. The hand-built tables start with one stub in every slot, so a test sets just the fields it
 * is about before calling validateAndFillMaxStack. The fork tests compare handler pointers, gas
 * and stack limits between neighbouring forks. The last ones check that changing or extending a
 * freshly built table leaves the shared ones as they were, and how rule flags map to a fork.
 */
#include <gtest/gtest.h>

#include "core/vm/instructions.h"
#include "core/vm/jump_tables.h"

namespace ostrim::vm {
namespace {

Status nothing(std::uint64_t&, EVMInterpreter&, ScopeContext&) { return nullptr; }
GasResult noGas(EVM&, Contract&, Stack&, Memory&, std::uint64_t) { return {}; }

JumpTable plainTable() {
  JumpTable jt{};
  // The validator dies on a slot whose execute is null, so each one gets the stub and a test can
  // reach the check it is after.
  for (operation& o : jt) o.execute = &nothing;
  return jt;
}

TEST(JumpTable, MaxStack) {
  JumpTable jt = plainTable();
  jt[0x80].numPop = 16;
  jt[0x80].numPush = 17;
  jt[0x90].numPop = 17;
  jt[0x90].numPush = 17;
  jt[0xa4].numPop = 6;
  validateAndFillMaxStack(jt);
  // maxStack is 1024 + numPop - numPush, the largest height at which the result still fits. 0x80
  // gives 1024 + 16 - 17 = 1023, and 0xa4 gives 1024 + 6 - 0 = 1030, above 1024 because its six
  // operands leave the stack.
  EXPECT_EQ(jt[0x00].maxStack, 1024);
  EXPECT_EQ(jt[0x80].maxStack, 1023);
  EXPECT_EQ(jt[0x90].maxStack, 1024);
  EXPECT_EQ(jt[0xa4].maxStack, 1030);
}

TEST(JumpTableDeathTest, UnsetSlot) {
  JumpTable jt = plainTable();
  jt[0x3c].execute = nullptr;
  jt[0xfe].execute = nullptr;
  // Two slots are unset and the message names the lower one, so the check walks upwards and stops
  // at the first it meets.
  EXPECT_DEATH(validateAndFillMaxStack(jt), "op 0x3c is not set");
}

TEST(JumpTableDeathTest, MemoryWithoutDynamicGas) {
  JumpTable jt = plainTable();
  jt[0x51].memorySize = &memoryMLoad;
  // The death happens in a child process, so jt is still usable here and the second half can
  // complete the same entry and validate it.
  EXPECT_DEATH(validateAndFillMaxStack(jt), "op MLOAD has dynamic memory but not dynamic gas");
  jt[0x51].dynamicGas = &noGas;
  validateAndFillMaxStack(jt);
}

TEST(ForkTables, UndefinedSlots) {
  const Fork forks[] = {Fork::Frontier,  Fork::Homestead, Fork::TangerineWhistle,
                        Fork::SpuriousDragon, Fork::Byzantium, Fork::Constantinople,
                        Fork::Istanbul, Fork::Berlin, Fork::London, Fork::Shanghai, Fork::Napoli,
                        Fork::Cancun, Fork::Prague};
  for (const Fork f : forks) {
    const JumpTable& jt = ForkJumpTable(f);
    for (int b = 0; b < 256; ++b) {
      const operation& o = jt[b];
      ASSERT_NE(o.execute, nullptr);
      // 0xfe needs its own condition because it has a mnemonic, INVALID, yet runs opUndefined in
      // each fork. The check works one way: a byte with a mnemonic may still be undefined in an
      // early fork.
      if (Mnemonic(static_cast<OpCode>(b)).empty() || b == 0xfe) {
        EXPECT_EQ(o.execute, &opUndefined) << int(f) << " " << b;
        EXPECT_EQ(o.constantGas, 0u);
        EXPECT_EQ(o.maxStack, 1024);
      }
    }
  }
}

TEST(ForkTables, WhatEachForkAdds) {
  // The comparison is with opUndefined and not with null, since the fork tables hold no null
  // handler.
  auto defined = [](Fork f, OpCode op) {
    return ForkJumpTable(f)[static_cast<std::uint8_t>(op)].execute != &opUndefined;
  };
  EXPECT_FALSE(defined(Fork::Frontier, OpCode::DELEGATECALL));
  EXPECT_TRUE(defined(Fork::Homestead, OpCode::DELEGATECALL));
  EXPECT_FALSE(defined(Fork::SpuriousDragon, OpCode::REVERT));
  EXPECT_TRUE(defined(Fork::Byzantium, OpCode::STATICCALL));
  EXPECT_TRUE(defined(Fork::Constantinople, OpCode::CREATE2));
  EXPECT_FALSE(defined(Fork::Constantinople, OpCode::CHAINID));
  EXPECT_TRUE(defined(Fork::Istanbul, OpCode::SELFBALANCE));
  EXPECT_FALSE(defined(Fork::Berlin, OpCode::BASEFEE));
  EXPECT_TRUE(defined(Fork::London, OpCode::BASEFEE));
  EXPECT_FALSE(defined(Fork::London, OpCode::PUSH0));
  EXPECT_TRUE(defined(Fork::Shanghai, OpCode::PUSH0));
  // PUSH0 carries no immediate bytes, so it must not be treated as a push that has data to skip.
  EXPECT_FALSE(ForkJumpTable(Fork::Shanghai)[0x5f].isPush);
  EXPECT_FALSE(defined(Fork::Shanghai, OpCode::TLOAD));
  for (const Fork f : {Fork::Napoli, Fork::Cancun, Fork::Prague}) {
    EXPECT_TRUE(defined(f, OpCode::TLOAD));
    EXPECT_TRUE(defined(f, OpCode::TSTORE));
    EXPECT_TRUE(defined(f, OpCode::MCOPY));
    // From Napoli on, the same byte 0xff has a different handler; Shanghai, checked below, still
    // has the older one.
    EXPECT_EQ(ForkJumpTable(f)[0xff].execute, &opSelfdestruct6780);
  }
  EXPECT_FALSE(defined(Fork::Napoli, OpCode::BLOBHASH));
  EXPECT_TRUE(defined(Fork::Cancun, OpCode::BLOBHASH));
  EXPECT_TRUE(defined(Fork::Prague, OpCode::BLOBBASEFEE));
  EXPECT_EQ(ForkJumpTable(Fork::Shanghai)[0xff].execute, &opSelfdestruct);

  const std::uint8_t sload = 0x54;
  EXPECT_EQ(ForkJumpTable(Fork::Frontier)[sload].constantGas, 50u);
  EXPECT_EQ(ForkJumpTable(Fork::TangerineWhistle)[sload].constantGas, 200u);
  EXPECT_EQ(ForkJumpTable(Fork::Istanbul)[sload].constantGas, 800u);
  // Berlin moves the whole cost of SLOAD into dynamicGas, which is why the constant part drops
  // from 800 to 0.
  EXPECT_EQ(ForkJumpTable(Fork::Berlin)[sload].constantGas, 0u);
  EXPECT_NE(ForkJumpTable(Fork::Berlin)[sload].dynamicGas, nullptr);

  const operation& push1 = ForkJumpTable(Fork::Frontier)[0x60];
  EXPECT_TRUE(push1.isPush);
  EXPECT_EQ(push1.opNum, 1);
  EXPECT_EQ(push1.maxStack, 1023);
  const operation& dup16 = ForkJumpTable(Fork::Frontier)[0x8f];
  EXPECT_TRUE(dup16.isDup);
  EXPECT_EQ(dup16.opNum, 16);
  EXPECT_EQ(dup16.maxStack, 1023);
  const operation& swap16 = ForkJumpTable(Fork::Frontier)[0x9f];
  EXPECT_TRUE(swap16.isSwap);
  // SWAP16 reaches the 17th word, so it needs 17 on the stack although it removes none. Popping 17
  // and pushing 17 cancel out, which leaves the limit at 1024.
  EXPECT_EQ(swap16.numPop, 17);
  EXPECT_EQ(swap16.maxStack, 1024);
  EXPECT_EQ(ForkJumpTable(Fork::Frontier)[0xa4].maxStack, 1030);
}

TEST(ForkTables, TablesOwnTheirRecords) {
  JumpTable a = newCancunInstructionSet();
  const JumpTable b = newCancunInstructionSet();
  // Writing to one table must not show in a second table from the same builder, nor in the shared
  // Cancun table.
  a[0x01].constantGas = 99;
  EXPECT_EQ(b[0x01].constantGas, 3u);
  EXPECT_EQ(ForkJumpTable(Fork::Cancun)[0x01].constantGas, 3u);
  EXPECT_NE(&ForkJumpTable(Fork::Cancun), &ForkJumpTable(Fork::Prague));
}

TEST(ForkTables, ForkOfRules) {
  chain::Rules r;
  EXPECT_EQ(ForkOf(r), Fork::Frontier);
  r.IsHomestead = r.IsTangerineWhistle = r.IsSpuriousDragon = r.IsByzantium = true;
  // Petersburg has no fork of its own here: with both flags set the answer is still
  // Constantinople.
  r.IsConstantinople = r.IsPetersburg = true;
  EXPECT_EQ(ForkOf(r), Fork::Constantinople);
  r.IsIstanbul = r.IsBerlin = r.IsLondon = r.IsShanghai = true;
  EXPECT_EQ(ForkOf(r), Fork::Shanghai);
  // Earlier flags stay set, so the newest fork whose flag is set has to win.
  r.IsNapoli = true;
  EXPECT_EQ(ForkOf(r), Fork::Napoli);
  r.IsCancun = true;
  EXPECT_EQ(ForkOf(r), Fork::Cancun);
  r.IsPrague = true;
  EXPECT_EQ(ForkOf(r), Fork::Prague);
}

TEST(ForkTables, ExtraEips) {
  JumpTable jt = newLondonInstructionSet();
  EXPECT_TRUE(EnableEIP(3855, jt));
  EXPECT_EQ(jt[0x5f].execute, &opPush0);
  EXPECT_FALSE(EnableEIP(1, jt));
  // jt is a separate table, so adding PUSH0 to it leaves the shared London table without it.
  EXPECT_EQ(ForkJumpTable(Fork::London)[0x5f].execute, &opUndefined);
}

}  // namespace
}  // namespace ostrim::vm
