// The interpreter loop with a table of the test's own: the order of its steps, its errors, the
// read-only rule, the frames' pools and the C++ stack a nested run costs.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/vm/errors.h"
#include "core/vm/interpreter.h"
#include "core/vm/jump_table.h"
#include "core_rig.h"

namespace ostrim::vm::testing {
namespace {

// Table handlers are plain function pointers and can't carry state, so they write to this global;
// LoopRig::run clears it first.
std::vector<std::string> events;

// Takes the wanted memory size in bytes from the top word. The loop rounds it up to whole words,
// so 1 becomes 32 by the time dynamicGas sees it.
MemSize sizeFromTop(const Stack& s) {
  events.push_back("memorySize");
  return {s.Back(0).Uint64(), false};
}
MemSize sizeOverflows(const Stack&) {
  events.push_back("memorySize");
  return {0, true};
}
// The size itself fits and no overflow is flagged, but rounding it up to a multiple of 32 would
// pass UINT64_MAX, so the loop has to catch that second overflow itself.
MemSize sizeAlmostMax(const Stack&) { return {UINT64_MAX - 5, false}; }

// Logs the new size beside the current length, which shows that gas is worked out before memory
// grows: size=32 with len=0.
GasResult gasSeesOldMemory(EVM&, Contract&, Stack&, Memory& mem, std::uint64_t size) {
  events.push_back("dynamicGas size=" + std::to_string(size) + " len=" + std::to_string(mem.Len()));
  return {7, nullptr};
}
// Returns an error that has nothing to do with gas, so a test can tell whether the loop passes it
// on or replaces it with out of gas.
GasResult gasFails(EVM&, Contract&, Stack&, Memory&, std::uint64_t) {
  events.push_back("dynamicGas");
  return {0, &ErrWriteProtection()};
}
GasResult gasFree(EVM&, Contract&, Stack&, Memory&, std::uint64_t) { return {}; }

Status execRecord(std::uint64_t& pc, EVMInterpreter&, ScopeContext& scope) {
  events.push_back("execute pc=" + std::to_string(pc) + " len=" + std::to_string(scope.Memory->Len()));
  return nullptr;
}
// Pushes the new height of the stack, so the first push gives 1 and the second 2.
Status execPush(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  scope.Stack->Push(Int(scope.Stack->Len() + 1));
  return nullptr;
}
// The stop token ends the loop, and Run turns it into a result without an error.
Status execStop(std::uint64_t&, EVMInterpreter&, ScopeContext&) {
  events.push_back("stop");
  return &errStopToken();
}
// A handler returns output by setting frameOutput on the interpreter, here the low byte of the top
// word.
Status execReturnTop(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  in.frameOutput = {static_cast<std::uint8_t>(scope.Stack->Back(0).Uint64())};
  return &errStopToken();
}
Status execRevert(std::uint64_t&, EVMInterpreter& in, ScopeContext&) {
  in.frameOutput = {0xee};
  return &ErrExecutionReverted();
}
Status execFail(std::uint64_t&, EVMInterpreter&, ScopeContext&) { return &ErrInvalidJumpDestination(); }
Status execUndefined(std::uint64_t& pc, EVMInterpreter&, ScopeContext& scope) {
  return &InvalidOpCodeError(scope.Contract->GetOp(pc));
}

// Byte meanings of the test table.
constexpr std::uint8_t kStop = 0x00, kPush = 0x01, kRecord = 0x02, kMem = 0x03, kMemOverflow = 0x04,
                       kGasFails = 0x05, kExpensive = 0x06, kNeedsTwo = 0x07, kReturnTop = 0x08,
                       kRevert = 0x09, kFail = 0x0a, kMemAlmostMax = 0x0b, kNested = 0x0c,
                       kTight = 0x0d;

// Leaves maxStack alone; validateAndFillMaxStack sets it once the table is complete.
operation entry(executionFunc f, std::uint64_t gas, int pops, int pushes, gasFunc dyn = nullptr,
                memorySizeFunc mem = nullptr) {
  operation o;
  o.execute = f;
  o.constantGas = gas;
  o.numPop = pops;
  o.numPush = pushes;
  o.dynamicGas = dyn;
  o.memorySize = mem;
  return o;
}

// Declared ahead because testTable needs its address, while its body uses the probe defined
// further down.
Status execNested(std::uint64_t& pc, EVMInterpreter& in, ScopeContext& scope);

JumpTable testTable() {
  JumpTable jt{};
  for (operation& o : jt) o = entry(&execUndefined, 0, 0, 0);
  jt[kStop] = entry(&execStop, 0, 0, 0);
  jt[kPush] = entry(&execPush, 1, 0, 1);
  jt[kRecord] = entry(&execRecord, 2, 0, 0);
  // One pop and one push describe the stack check only; execRecord leaves the stack as it is.
  jt[kMem] = entry(&execRecord, 1, 1, 1, &gasSeesOldMemory, &sizeFromTop);
  jt[kMemOverflow] = entry(&execRecord, 1, 0, 0, &gasSeesOldMemory, &sizeOverflows);
  jt[kGasFails] = entry(&execRecord, 1, 0, 0, &gasFails);
  jt[kExpensive] = entry(&execRecord, 1000, 1, 0);
  jt[kNeedsTwo] = entry(&execRecord, 0, 2, 1);
  jt[kReturnTop] = entry(&execReturnTop, 0, 1, 0);
  jt[kRevert] = entry(&execRevert, 0, 0, 0);
  jt[kFail] = entry(&execFail, 0, 0, 0);
  jt[kMemAlmostMax] = entry(&execRecord, 0, 0, 0, &gasFree, &sizeAlmostMax);
  jt[kNested] = entry(&execNested, 0, 0, 0);
  jt[kTight] = entry(&execPush, 0, 0, 1);
  jt[kTight].numPush = 3;  // a deliberately small maxStack: 1021
  // maxStack is derived here from numPop and numPush, so changes to those fields must come before
  // this call. kTight claims three pushes but makes one, which gives it 1024 - 3 = 1021.
  validateAndFillMaxStack(jt);
  return jt;
}

// Joins a Rig's EVM with an interpreter that runs the test table. interp is declared after rig and
// table and is therefore destroyed before them.
struct LoopRig {
  explicit LoopRig(bool debug = false) : rig(Fork::Prague, debug), table(testTable()) {
    interp = std::make_unique<EVMInterpreter>(rig.Evm(), rig.cfg, table);
  }
  // Runs the bytes in a new Contract on the same interpreter, so a test can run several programs
  // in a row. The contract ends with this call, so its remaining gas is copied to gasLeft.
  RunResult run(std::vector<std::uint8_t> code, std::uint64_t gas = 1000, bool readOnly = false) {
    events.clear();
    code_ = std::move(code);
    AccountRef caller(kCaller);
    Contract c(caller, kSelf, Int(), gas, false);
    c.SetCallCode(kSelf, common::Hash(), code_);
    RunResult r = interp->Run(c, {}, readOnly);
    gasLeft = c.Gas;
    return r;
  }
  Rig rig;
  JumpTable table;
  std::unique_ptr<EVMInterpreter> interp;
  std::uint64_t gasLeft = 0;
  std::vector<std::uint8_t> code_;
};

TEST(Loop, StepsInOrder) {
  LoopRig l;
  // PUSH (size 1 → one word), MEM, RECORD, STOP.
  const RunResult r = l.run({kPush, kMem, kRecord, kStop});
  EXPECT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(events, (std::vector<std::string>{"memorySize", "dynamicGas size=32 len=0",
                                              "execute pc=1 len=32", "execute pc=2 len=32",
                                              "stop"}));
  // PUSH costs 1, MEM costs 1 plus 7 dynamic, RECORD costs 2 and STOP nothing, so 11 of the 1000
  // are gone.
  EXPECT_EQ(l.gasLeft, 1000u - 1 - 1 - 7 - 2);
}

TEST(Loop, Errors) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> code;
    std::uint64_t gas;
    const Error* err;
    std::vector<std::string> events;
  };
  // The events show how far an instruction got before it failed. The first case lacks both operand
  // and gas, and underflow wins. In the dynamic gas case, 8 gas less 1 for PUSH and 1 for MEM
  // leaves 6, short of the 7 asked for, and execute is not reached.
  const std::vector<Case> cases = {
      {"underflow before gas", {kExpensive}, 10, &ErrStackUnderflow(), {}},
      {"underflow of a two-word instruction", {kPush, kNeedsTwo}, 10, &ErrStackUnderflow(), {}},
      {"constant gas short", {kPush, kExpensive}, 10, &ErrOutOfGas(), {}},
      {"memory size overflow before dynamic gas", {kMemOverflow}, 10, &ErrGasUint64Overflow(),
       {"memorySize"}},
      {"word rounding overflow", {kMemAlmostMax}, 10, &ErrGasUint64Overflow(), {}},
      {"dynamic gas error unchanged", {kGasFails}, 10, &ErrWriteProtection(), {"dynamicGas"}},
      {"dynamic gas short", {kPush, kMem}, 8, &ErrOutOfGas(),
       {"memorySize", "dynamicGas size=32 len=0"}},
      {"an execute error ends the frame", {kFail, kRecord}, 10, &ErrInvalidJumpDestination(), {}},
      {"undefined byte", {0xef}, 10, &InvalidOpCodeError(static_cast<OpCode>(0xef)), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRig l;
    const RunResult r = l.run(c.code, c.gas);
    EXPECT_EQ(r.err, *c.err) << r.err.message();
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(events, c.events);
  }
}

TEST(Loop, StackOverflowAtTheEntrysLimit) {
  LoopRig l;
  // The limit applies to the height before the instruction runs. At 1021 words kTight passes and
  // at 1022 it fails. A plain push has the limit 1023, so the 1024th succeeds and the 1025th,
  // finding 1024 words, overflows.
  std::vector<std::uint8_t> code(1021, kPush);
  code.push_back(kTight);  // 1021 words: allowed
  EXPECT_FALSE(l.run(code, 100000).err);
  code.insert(code.begin(), kPush);  // 1022 words before it
  EXPECT_EQ(l.run(code, 100000).err, ErrStackOverflow());
  std::vector<std::uint8_t> full(1024, kPush);
  EXPECT_FALSE(l.run(full, 100000).err);
  full.push_back(kPush);
  EXPECT_EQ(l.run(full, 100000).err, ErrStackOverflow());
}

TEST(Loop, OutputsAndEnds) {
  LoopRig l;
  RunResult r = l.run({kPush, kReturnTop});
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.output, std::vector<std::uint8_t>{1});
  r = l.run({kRevert});
  EXPECT_EQ(r.err, ErrExecutionReverted());
  // A revert is the failure that keeps its output; the cases in Errors end with an empty one.
  EXPECT_EQ(r.output, std::vector<std::uint8_t>{0xee});
  // Running off the end of the code is a STOP.
  r = l.run({kPush});
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.output.empty());
  r = l.run({});
  EXPECT_FALSE(r.err);
  EXPECT_EQ(l.interp->Depth(), 0);
}

TEST(Loop, UnallocatableMemoryIsOutOfGas) {
  // Memory the machine will not give is a frame that cannot pay, not a process abort.
  LoopRig l;
  // Makes sure the size is really above kMaxSize and has not wrapped round to a small number.
  auto [big, overflow] = u256::AddOverflow(Int(Memory::kMaxSize), Int(64));
  ASSERT_FALSE(overflow);
  std::vector<std::uint8_t> code = {kPush};
  // The handler is replaced after the interpreter was built and still takes effect, so the
  // interpreter reads this table and not a copy. The lambda captures nothing, as it must become a
  // plain function pointer.
  l.table[kPush].execute = [](std::uint64_t&, EVMInterpreter&, ScopeContext& scope) -> Status {
    scope.Stack->Push(Int(Memory::kMaxSize + 64));
    return nullptr;
  };
  code.push_back(kMem);
  const RunResult r = l.run(code, 1000);
  // The charges come to 1 + 1 + 7 and 1000 gas covers them, so the error comes from growing the
  // memory, not from paying for it.
  EXPECT_EQ(r.err, ErrOutOfGas());
}

TEST(Loop, DebugClearCallsNoHook) {
  Rig rig(Fork::Prague, false);
  // The rig builds its EVM on the first Run, so this setting is in place in time.
  rig.cfg.Tracer = &rig.tracer;  // set, but Debug is clear
  const RunResult r = rig.Run(Asm("PUSH1 0x01 PUSH1 0x00 MSTORE PUSH1 0x00 SLOAD INVALID"));
  EXPECT_EQ(r.err, InvalidOpCodeError(OpCode::INVALID));
  EXPECT_EQ(rig.tracer.calls, 0);
}

TEST(Loop, DebugSetCallsStateAndFault) {
  Rig rig(Fork::Prague, true);
  const RunResult r = rig.Run(Asm("PUSH1 0x01 INVALID"));
  EXPECT_EQ(r.err, InvalidOpCodeError(OpCode::INVALID));
  // Both instructions are reported as steps before they run, and INVALID is then reported again as
  // a fault.
  EXPECT_EQ(rig.tracer.steps, 2);
  EXPECT_EQ(rig.tracer.faults, 1);
}

// Read-only and depth as a nested run sees them; the nested frames re-enter Run directly.
struct NestedProbe {
  // The three vectors gain one entry per execNested call, so the same index in each describes the
  // same call.
  std::vector<bool> readOnly;
  std::vector<int> depth;
  std::vector<std::uintptr_t> stackAddr;
  // Depth at which execNested stops starting further frames.
  int levels = 0;
  bool nestedReadOnly = false;
  std::vector<std::uint8_t> code;
};
// Points at the running test's local probe; it must be set before kNested runs and is cleared
// before that local goes away.
NestedProbe* probe = nullptr;

Status execNested(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  // A local whose address shows how far down the C++ stack this call is; volatile keeps it in
  // memory.
  volatile char marker = 0;
  probe->readOnly.push_back(in.readOnly);
  probe->depth.push_back(in.Depth());
  probe->stackAddr.push_back(reinterpret_cast<std::uintptr_t>(&marker));
  if (in.Depth() < probe->levels) {
    Contract child(*scope.Contract, kSelf, Int(), scope.Contract->Gas, false);
    child.SetCallCode(kSelf, common::Hash(), probe->code);
    // Only the outermost frame asks for read-only. Deeper calls pass false, so if they still see
    // true they have inherited it.
    const RunResult r = in.Run(child, {}, probe->nestedReadOnly && in.Depth() == 1);
    // A failure at any depth becomes an error of the parent too, so checking the outermost result
    // is enough.
    if (r.err) return &ErrOutOfGas();
  }
  return nullptr;
}

TEST(Loop, ReadOnlyHoldsForTheStaticFrameAndBelow) {
  NestedProbe p;
  probe = &p;
  p.levels = 3;
  p.nestedReadOnly = true;  // the second frame asks for read-only
  p.code = {kNested, kNested};
  LoopRig l;
  EXPECT_FALSE(l.run(p.code).err);
  // Frame 1 runs, starts 2 (static), which starts 3 (inherits); back in 2 the second NESTED
  // starts another 3; back in 1 read-only is clear again.
  EXPECT_EQ(p.depth, (std::vector<int>{1, 2, 3, 3, 2, 3, 3, 1, 2, 3, 3, 2, 3, 3}));
  EXPECT_EQ(p.readOnly, (std::vector<bool>{false, true, true, true, true, true, true, false, true,
                                           true, true, true, true, true}));
  EXPECT_FALSE(l.interp->getReadonly());
  EXPECT_EQ(l.interp->Depth(), 0);
  probe = nullptr;
}

TEST(Loop, CxxStackPerNestedRun) {
  NestedProbe p;
  probe = &p;
  p.levels = 1024;
  p.code = {kNested};
  LoopRig l;
  EXPECT_FALSE(l.run(p.code, 1000).err);
  ASSERT_EQ(p.stackAddr.size(), 1024u);
  // 1024 samples have 1023 gaps between them. The first sample is the shallowest and has the
  // highest address, as the stack grows downwards.
  const std::uintptr_t perLevel = (p.stackAddr.front() - p.stackAddr.back()) / 1023;
  std::printf("C++ stack per nested Run (loop + execute, this build): %zu bytes\n",
              static_cast<std::size_t>(perLevel));
  // Stack and memory live in the pools, so a level is a few small activation records.
  EXPECT_LT(perLevel, 4096u);
  probe = nullptr;
}

}  // namespace
}  // namespace ostrim::vm::testing
