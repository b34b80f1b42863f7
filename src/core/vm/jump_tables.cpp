/*
 * Builds the instruction tables as a chain: each fork's builder takes its predecessor's table by
 * value, then replaces whole entries or single cost fields. The tables are built together on first
 * use and afterwards shared read-only, with ForkOf turning the chain rules into the index of one.
 * An interpreter edits a private copy only when its configuration lists extra EIPs. Every round of
 * edits ends in validateAndFillMaxStack, because a freshly made entry has no stack ceiling yet.
 */
#include "core/vm/jump_tables.h"

#include <memory>
#include <utility>

#include "base/immortal.h"
#include "core/vm/gas_table.h"
#include "core/vm/instructions.h"
#include "core/vm/interpreter.h"

namespace ostrim::vm {

namespace {

// Leaves maxStack at 0 and the push, swap and dup marks unset. Until validateAndFillMaxStack runs,
// the loop would report an overflow for such an entry on any stack that is not empty.
operation op(executionFunc execute, std::uint64_t constantGas, int pops, int pushes,
             gasFunc dynamicGas = nullptr, memorySizeFunc memorySize = nullptr) {
  operation o;
  o.execute = execute;
  o.constantGas = constantGas;
  o.dynamicGas = dynamicGas;
  o.numPop = pops;
  o.numPush = pushes;
  o.memorySize = memorySize;
  return o;
}

// Covers PUSH2 to PUSH32: I = 0 gives 0x61 with makePush<2>, I = 30 gives 0x7f with makePush<32>.
// The marks are set in a second pass, since assigning an entry resets them.
template <std::size_t... I>
void fillPushes(JumpTable& jt, std::index_sequence<I...>) {
  ((jt[0x61 + I] = op(&makePush<I + 2>, 3, 0, 1)), ...);
  ((jt[0x61 + I].isPush = true, jt[0x61 + I].opNum = static_cast<int>(I) + 2), ...);
}

// numPop here is the depth an instruction needs, not what it removes. DUP3 needs 3 words and
// leaves 4, so its ceiling is 1023; SWAP3 reaches the fourth word, so it counts 4 in and 4 out and
// takes makeSwap<4>.
template <std::size_t... I>
void fillDupsSwaps(JumpTable& jt, std::index_sequence<I...>) {
  constexpr int n[] = {static_cast<int>(I) + 1 ...};
  ((jt[0x80 + I] = op(&makeDup<static_cast<int>(I) + 1>, 3, n[I], n[I] + 1)), ...);
  ((jt[0x80 + I].isDup = true, jt[0x80 + I].opNum = n[I]), ...);
  ((jt[0x90 + I] = op(&makeSwap<static_cast<int>(I) + 2>, 3, n[I] + 1, n[I] + 1)), ...);
  ((jt[0x90 + I].isSwap = true, jt[0x90 + I].opNum = n[I]), ...);
}

// A log pops its offset and size besides its topics, so LOG4 at 0xa4 pops 6. The constant part is
// 0 and makeGasLog charges everything.
template <std::size_t... I>
void fillLogs(JumpTable& jt, std::index_sequence<I...>) {
  ((jt[0xa0 + I] = op(&makeLog<static_cast<int>(I)>, 0, static_cast<int>(I) + 2, 0,
                      &makeGasLog<static_cast<int>(I)>, &memoryLog)),
   ...);
}

operation& at(JumpTable& jt, OpCode code) { return jt[static_cast<std::uint8_t>(code)]; }

}  // namespace

JumpTable newFrontierInstructionSet() {
  // A slot not assigned below keeps a null execute function, which is how the loop at the end
  // finds it.
  JumpTable jt{};
  using enum OpCode;
  at(jt, STOP) = op(&opStop, 0, 0, 0);
  at(jt, ADD) = op(&opAdd, 3, 2, 1);
  at(jt, MUL) = op(&opMul, 5, 2, 1);
  at(jt, SUB) = op(&opSub, 3, 2, 1);
  at(jt, DIV) = op(&opDiv, 5, 2, 1);
  at(jt, SDIV) = op(&opSdiv, 5, 2, 1);
  at(jt, MOD) = op(&opMod, 5, 2, 1);
  at(jt, SMOD) = op(&opSmod, 5, 2, 1);
  at(jt, ADDMOD) = op(&opAddmod, 8, 3, 1);
  at(jt, MULMOD) = op(&opMulmod, 8, 3, 1);
  // With a constant part of 0, the whole price comes from the gas function, so a later fork can
  // reprice EXP by swapping that one pointer.
  at(jt, EXP) = op(&opExp, 0, 2, 1, &gasExpFrontier);
  at(jt, SIGNEXTEND) = op(&opSignExtend, 5, 2, 1);
  at(jt, LT) = op(&opLt, 3, 2, 1);
  at(jt, GT) = op(&opGt, 3, 2, 1);
  at(jt, SLT) = op(&opSlt, 3, 2, 1);
  at(jt, SGT) = op(&opSgt, 3, 2, 1);
  at(jt, EQ) = op(&opEq, 3, 2, 1);
  at(jt, ISZERO) = op(&opIszero, 3, 1, 1);
  at(jt, AND) = op(&opAnd, 3, 2, 1);
  at(jt, OR) = op(&opOr, 3, 2, 1);
  at(jt, XOR) = op(&opXor, 3, 2, 1);
  at(jt, NOT) = op(&opNot, 3, 1, 1);
  at(jt, BYTE) = op(&opByte, 3, 2, 1);
  at(jt, KECCAK256) = op(&opKeccak256, 30, 2, 1, &gasKeccak256, &memoryKeccak256);
  at(jt, ADDRESS) = op(&opAddress, 2, 0, 1);
  at(jt, BALANCE) = op(&opBalance, 20, 1, 1);
  at(jt, ORIGIN) = op(&opOrigin, 2, 0, 1);
  at(jt, CALLER) = op(&opCaller, 2, 0, 1);
  at(jt, CALLVALUE) = op(&opCallValue, 2, 0, 1);
  at(jt, CALLDATALOAD) = op(&opCallDataLoad, 3, 1, 1);
  at(jt, CALLDATASIZE) = op(&opCallDataSize, 2, 0, 1);
  at(jt, CALLDATACOPY) = op(&opCallDataCopy, 3, 3, 0, &memoryCopierGas<2>, &memoryCallDataCopy);
  at(jt, CODESIZE) = op(&opCodeSize, 2, 0, 1);
  at(jt, CODECOPY) = op(&opCodeCopy, 3, 3, 0, &memoryCopierGas<2>, &memoryCodeCopy);
  at(jt, GASPRICE) = op(&opGasprice, 2, 0, 1);
  at(jt, EXTCODESIZE) = op(&opExtCodeSize, 20, 1, 1);
  // The length is the fourth operand here, after the address, and the third in the other copy
  // instructions; hence memoryCopierGas<3> instead of <2>.
  at(jt, EXTCODECOPY) = op(&opExtCodeCopy, 20, 4, 0, &memoryCopierGas<3>, &memoryExtCodeCopy);
  at(jt, BLOCKHASH) = op(&opBlockhash, 20, 1, 1);
  at(jt, COINBASE) = op(&opCoinbase, 2, 0, 1);
  at(jt, TIMESTAMP) = op(&opTimestamp, 2, 0, 1);
  at(jt, NUMBER) = op(&opNumber, 2, 0, 1);
  at(jt, DIFFICULTY) = op(&opDifficulty, 2, 0, 1);
  at(jt, GASLIMIT) = op(&opGasLimit, 2, 0, 1);
  at(jt, POP) = op(&opPop, 2, 1, 0);
  at(jt, MLOAD) = op(&opMload, 3, 1, 1, &pureMemoryGascost, &memoryMLoad);
  at(jt, MSTORE) = op(&opMstore, 3, 2, 0, &pureMemoryGascost, &memoryMStore);
  at(jt, MSTORE8) = op(&opMstore8, 3, 2, 0, &pureMemoryGascost, &memoryMStore8);
  at(jt, SLOAD) = op(&opSload, 50, 1, 1);
  at(jt, SSTORE) = op(&opSstore, 0, 2, 0, &gasSStore);
  at(jt, JUMP) = op(&opJump, 8, 1, 0);
  at(jt, JUMPI) = op(&opJumpi, 10, 2, 0);
  at(jt, PC) = op(&opPc, 2, 0, 1);
  at(jt, MSIZE) = op(&opMsize, 2, 0, 1);
  at(jt, GAS) = op(&opGas, 2, 0, 1);
  at(jt, JUMPDEST) = op(&opJumpdest, 1, 0, 0);
  // PUSH1 has an execute function of its own, so it is set apart from the makePush family, which
  // starts at PUSH2.
  at(jt, PUSH1) = op(&opPush1, 3, 0, 1);
  at(jt, PUSH1).isPush = true;
  at(jt, PUSH1).opNum = 1;
  fillPushes(jt, std::make_index_sequence<31>());
  fillDupsSwaps(jt, std::make_index_sequence<16>());
  fillLogs(jt, std::make_index_sequence<5>());
  at(jt, CREATE) = op(&opCreate, 32000, 3, 1, &pureMemoryGascost, &memoryCreate);
  at(jt, CALL) = op(&opCall, 40, 7, 1, &gasCall, &memoryCall);
  at(jt, CALLCODE) = op(&opCallCode, 40, 7, 1, &gasCallCode, &memoryCall);
  at(jt, RETURN) = op(&opReturn, 0, 2, 0, &pureMemoryGascost, &memoryReturn);
  at(jt, SELFDESTRUCT) = op(&opSelfdestruct, 0, 1, 0, &gasSelfdestruct);
  // Bytes without an instruction get a callable entry, so the loop needs no null check before
  // execute. Later forks overwrite these slots as they add instructions. This must precede the
  // validation, which stops the process on an empty slot.
  for (operation& o : jt) {
    if (o.execute == nullptr) o = op(&opUndefined, 0, 0, 0);
  }
  validateAndFillMaxStack(jt);
  return jt;
}

// DELEGATECALL pops 6 words where CALL pops 7, as it takes no value operand.
JumpTable newHomesteadInstructionSet() {
  JumpTable jt = newFrontierInstructionSet();
  at(jt, OpCode::DELEGATECALL) =
      op(&opDelegateCall, 40, 6, 1, &gasDelegateCall, &memoryDelegateCall);
  validateAndFillMaxStack(jt);
  return jt;
}

// Only constant parts change; the execute functions, stack counts and gas functions stay as
// inherited. CALL, for example, goes from 40 to 700 and still adds what gasCall returns.
JumpTable newTangerineWhistleInstructionSet() {
  JumpTable jt = newHomesteadInstructionSet();
  using enum OpCode;
  at(jt, BALANCE).constantGas = 400;
  at(jt, EXTCODESIZE).constantGas = 700;
  at(jt, SLOAD).constantGas = 200;
  at(jt, EXTCODECOPY).constantGas = 700;
  at(jt, CALL).constantGas = 700;
  at(jt, CALLCODE).constantGas = 700;
  at(jt, DELEGATECALL).constantGas = 700;
  validateAndFillMaxStack(jt);
  return jt;
}

JumpTable newSpuriousDragonInstructionSet() {
  JumpTable jt = newTangerineWhistleInstructionSet();
  at(jt, OpCode::EXP).dynamicGas = &gasExpEIP160;
  validateAndFillMaxStack(jt);
  return jt;
}

JumpTable newByzantiumInstructionSet() {
  JumpTable jt = newSpuriousDragonInstructionSet();
  using enum OpCode;
  at(jt, RETURNDATASIZE) = op(&opReturnDataSize, 2, 0, 1);
  at(jt, RETURNDATACOPY) =
      op(&opReturnDataCopy, 3, 3, 0, &memoryCopierGas<2>, &memoryReturnDataCopy);
  // Enters at 700, the constant part the other calls have had since Tangerine Whistle, and without
  // a value operand.
  at(jt, STATICCALL) = op(&opStaticCall, 700, 6, 1, &gasStaticCall, &memoryStaticCall);
  at(jt, REVERT) = op(&opRevert, 0, 2, 0, &pureMemoryGascost, &memoryRevert);
  validateAndFillMaxStack(jt);
  return jt;
}

JumpTable newConstantinopleInstructionSet() {
  JumpTable jt = newByzantiumInstructionSet();
  using enum OpCode;
  at(jt, SHL) = op(&opSHL, 3, 2, 1);
  at(jt, SHR) = op(&opSHR, 3, 2, 1);
  at(jt, SAR) = op(&opSAR, 3, 2, 1);
  at(jt, EXTCODEHASH) = op(&opExtCodeHash, 400, 1, 1);
  // Pops one word more than CREATE, for the salt.
  at(jt, CREATE2) = op(&opCreate2, 32000, 4, 1, &gasCreate2, &memoryCreate2);
  validateAndFillMaxStack(jt);
  return jt;
}

void enable1344(JumpTable& jt) { at(jt, OpCode::CHAINID) = op(&opChainID, 2, 0, 1); }

void enable1884(JumpTable& jt) {
  at(jt, OpCode::SLOAD).constantGas = 800;
  at(jt, OpCode::BALANCE).constantGas = 700;
  at(jt, OpCode::EXTCODEHASH).constantGas = 700;
  at(jt, OpCode::SELFBALANCE) = op(&opSelfBalance, 5, 0, 1);
}

// Sets SLOAD to the same 800 as enable1884, so the two may run in either order and this one also
// works alone.
void enable2200(JumpTable& jt) {
  at(jt, OpCode::SLOAD).constantGas = 800;
  at(jt, OpCode::SSTORE).dynamicGas = &gasSStoreEIP2200;
}

JumpTable newIstanbulInstructionSet() {
  JumpTable jt = newConstantinopleInstructionSet();
  enable1344(jt);
  enable1884(jt);
  enable2200(jt);
  validateAndFillMaxStack(jt);
  return jt;
}

// Splits prices in two: the constant part is the cost of a warm access, and the gas function adds
// what a cold one costs beyond it. It edits fields rather than whole entries, so an instruction
// the table lacks stays undefined.
void enable2929(JumpTable& jt) {
  using enum OpCode;
  at(jt, SSTORE).dynamicGas = &makeGasSStoreFunc<15000>;
  // The gas function now returns the full price. The 800 left by Istanbul would otherwise be
  // charged on top of it.
  at(jt, SLOAD).constantGas = 0;
  at(jt, SLOAD).dynamicGas = &gasSLoadEIP2929;
  at(jt, EXTCODECOPY).constantGas = 100;
  at(jt, EXTCODECOPY).dynamicGas = &gasExtCodeCopyEIP2929;
  at(jt, EXTCODESIZE).constantGas = 100;
  at(jt, EXTCODESIZE).dynamicGas = &gasEip2929AccountCheck;
  at(jt, EXTCODEHASH).constantGas = 100;
  at(jt, EXTCODEHASH).dynamicGas = &gasEip2929AccountCheck;
  at(jt, BALANCE).constantGas = 100;
  at(jt, BALANCE).dynamicGas = &gasEip2929AccountCheck;
  at(jt, CALL).constantGas = 100;
  // Wraps the earlier gas function rather than replacing it, so gasCall still prices the rest of
  // the call.
  at(jt, CALL).dynamicGas = &makeCallVariantGasCallEIP2929<gasCall>;
  at(jt, CALLCODE).constantGas = 100;
  at(jt, CALLCODE).dynamicGas = &makeCallVariantGasCallEIP2929<gasCallCode>;
  at(jt, STATICCALL).constantGas = 100;
  at(jt, STATICCALL).dynamicGas = &makeCallVariantGasCallEIP2929<gasStaticCall>;
  at(jt, DELEGATECALL).constantGas = 100;
  at(jt, DELEGATECALL).dynamicGas = &makeCallVariantGasCallEIP2929<gasDelegateCall>;
  at(jt, SELFDESTRUCT).constantGas = 5000;
  at(jt, SELFDESTRUCT).dynamicGas = &makeSelfdestructGasFn<true>;
}

JumpTable newBerlinInstructionSet() {
  JumpTable jt = newIstanbulInstructionSet();
  enable2929(jt);
  validateAndFillMaxStack(jt);
  return jt;
}

// Swaps gas functions only and relies on the constant parts enable2929 set, such as 5000 for
// SELFDESTRUCT.
void enable3529(JumpTable& jt) {
  at(jt, OpCode::SSTORE).dynamicGas = &makeGasSStoreFunc<4800>;
  at(jt, OpCode::SELFDESTRUCT).dynamicGas = &makeSelfdestructGasFn<false>;
}

void enable3198(JumpTable& jt) { at(jt, OpCode::BASEFEE) = op(&opBaseFee, 2, 0, 1); }

JumpTable newLondonInstructionSet() {
  JumpTable jt = newBerlinInstructionSet();
  enable3529(jt);
  enable3198(jt);
  validateAndFillMaxStack(jt);
  return jt;
}

// PUSH0 has no immediate bytes, and its isPush mark stays false.
void enable3855(JumpTable& jt) { at(jt, OpCode::PUSH0) = op(&opPush0, 2, 0, 1); }

// The constant 32000 and the memory size functions stay; only the variable part is replaced.
void enable3860(JumpTable& jt) {
  at(jt, OpCode::CREATE).dynamicGas = &gasCreateEip3860;
  at(jt, OpCode::CREATE2).dynamicGas = &gasCreate2Eip3860;
}

JumpTable newShanghaiInstructionSet() {
  JumpTable jt = newLondonInstructionSet();
  enable3855(jt);
  enable3860(jt);
  validateAndFillMaxStack(jt);
  return jt;
}

void enable1153(JumpTable& jt) {
  at(jt, OpCode::TLOAD) = op(&opTload, 100, 1, 1);
  at(jt, OpCode::TSTORE) = op(&opTstore, 100, 2, 0);
}

void enable5656(JumpTable& jt) {
  at(jt, OpCode::MCOPY) = op(&opMcopy, 3, 3, 0, &memoryCopierGas<2>, &memoryMcopy);
}

// Replaces the whole entry because the execute function changes too, so the 5000 has to be given
// again. Running enable2929 afterwards would bring back the other gas function.
void enable6780(JumpTable& jt) {
  at(jt, OpCode::SELFDESTRUCT) =
      op(&opSelfdestruct6780, 5000, 1, 0, &makeSelfdestructGasFn<false>);
}

JumpTable newNapoliInstructionSet() {
  JumpTable jt = newShanghaiInstructionSet();
  enable1153(jt);
  enable5656(jt);
  enable6780(jt);
  validateAndFillMaxStack(jt);
  return jt;
}

void enable4844(JumpTable& jt) { at(jt, OpCode::BLOBHASH) = op(&opBlobHash, 3, 1, 1); }

void enable7516(JumpTable& jt) { at(jt, OpCode::BLOBBASEFEE) = op(&opBlobBaseFee, 2, 0, 1); }

// Transient storage, MCOPY and the new SELFDESTRUCT are already inherited from Napoli, which
// leaves the blob instructions to add.
JumpTable newCancunInstructionSet() {
  JumpTable jt = newNapoliInstructionSet();
  enable4844(jt);
  enable7516(jt);
  validateAndFillMaxStack(jt);
  return jt;
}

// Has the same entries as Cancun but is a table of its own, so every fork has its index and its
// own address.
JumpTable newPragueInstructionSet() {
  JumpTable jt = newCancunInstructionSet();
  validateAndFillMaxStack(jt);
  return jt;
}

namespace {

// The order must match the values of Fork, since ForkJumpTable uses them as the index; a swapped
// pair would silently run one fork with another's costs.
struct Tables {
  std::array<JumpTable, 13> byFork;
  Tables()
      : byFork{newFrontierInstructionSet(),       newHomesteadInstructionSet(),
               newTangerineWhistleInstructionSet(), newSpuriousDragonInstructionSet(),
               newByzantiumInstructionSet(),      newConstantinopleInstructionSet(),
               newIstanbulInstructionSet(),       newBerlinInstructionSet(),
               newLondonInstructionSet(),         newShanghaiInstructionSet(),
               newNapoliInstructionSet(),         newCancunInstructionSet(),
               newPragueInstructionSet()} {}
};

// The static is built on the first call, and other threads calling meanwhile wait for it.
const Tables& tables() {
  static const Immortal<Tables> t;
  return t.get();
}

}  // namespace

// Returns the shared table itself, not a copy. StockFastTable recognises a fork's table by this
// address, so a copy with equal entries would run in the table loop.
const JumpTable& ForkJumpTable(Fork fork) {
  return tables().byFork[static_cast<std::size_t>(fork)];
}

// Builds the tables ahead of time, so that the first execution does not pay for it; further calls
// do nothing.
void InitJumpTables() { (void)tables(); }

// Tests the newest fork first, because the flags of earlier forks may be set as well: with both
// IsBerlin and IsLondon set, the result is London. With no flag set it is Frontier.
Fork ForkOf(const chain::Rules& r) {
  if (r.IsPrague) return Fork::Prague;
  if (r.IsCancun) return Fork::Cancun;
  if (r.IsNapoli) return Fork::Napoli;
  if (r.IsShanghai) return Fork::Shanghai;
  if (r.IsLondon) return Fork::London;
  if (r.IsBerlin) return Fork::Berlin;
  if (r.IsIstanbul) return Fork::Istanbul;
  if (r.IsConstantinople) return Fork::Constantinople;
  if (r.IsByzantium) return Fork::Byzantium;
  if (r.IsSpuriousDragon) return Fork::SpuriousDragon;
  if (r.IsTangerineWhistle) return Fork::TangerineWhistle;
  if (r.IsHomestead) return Fork::Homestead;
  return Fork::Frontier;
}

// Returns false and leaves the table unchanged for a number it does not know. Order matters where
// EIPs touch the same field: 1884 after 2929 sets SLOAD's constant part back to 800 while the 2929
// gas function stays.
bool EnableEIP(int eip, JumpTable& jt) {
  switch (eip) {
    case 1344: enable1344(jt); break;
    case 1884: enable1884(jt); break;
    case 2200: enable2200(jt); break;
    case 2929: enable2929(jt); break;
    case 3529: enable3529(jt); break;
    case 3198: enable3198(jt); break;
    case 3855: enable3855(jt); break;
    case 3860: enable3860(jt); break;
    case 1153: enable1153(jt); break;
    case 5656: enable5656(jt); break;
    case 6780: enable6780(jt); break;
    case 4844: enable4844(jt); break;
    case 7516: enable7516(jt); break;
    default: return false;
  }
  // Entries just added still have a ceiling of 0 and need this before the table is used.
  validateAndFillMaxStack(jt);
  return true;
}

std::unique_ptr<Interpreter> NewEVMInterpreter(EVM& evm, const Config& cfg) {
  const JumpTable& base = ForkJumpTable(ForkOf(evm.ChainRules()));
  if (cfg.ExtraEips.empty()) return std::make_unique<EVMInterpreter>(evm, cfg, base);
  // Extra EIPs edit a copy of the fork's table that this interpreter owns.
  auto own = std::make_unique<JumpTable>(base);
  // Applied in the listed order, so a later EIP wins where two set the same field.
  for (const int eip : cfg.ExtraEips) EnableEIP(eip, *own);
  return std::make_unique<EVMInterpreter>(evm, cfg, std::move(own));
}

}  // namespace ostrim::vm
