// The interpreter loop's cost per instruction on a tight counting loop of cheap instructions:
// JUMPDEST PUSH1 SWAP1 SUB DUP1 PUSH1 JUMPI, seven instructions a turn. "test table" runs it on a
// table holding only those instructions (real execute functions and gas); "cancun" on the
// Cancun fork table.

#include <benchmark/benchmark.h>

#include "core/vm/contract.h"
#include "core/vm/evm.h"
#include "core/vm/instructions.h"
#include "core/vm/interpreter.h"
#include "core/vm/jump_tables.h"
#include "crypto/keccak.h"
#include "block_context.h"
#include "memory_state.h"

namespace ostrim::vm {
namespace {

using u256::Int;

constexpr std::uint32_t kTurns = 100000;
constexpr std::uint64_t kInstructionsPerTurn = 7;

std::vector<std::uint8_t> loopCode() {
  return {
      0x63, static_cast<std::uint8_t>(kTurns >> 24), static_cast<std::uint8_t>(kTurns >> 16),
      static_cast<std::uint8_t>(kTurns >> 8), static_cast<std::uint8_t>(kTurns),  // PUSH4 turns
      0x5b,        // 5: JUMPDEST
      0x60, 0x01,  // PUSH1 1
      0x90,        // SWAP1
      0x03,        // SUB
      0x80,        // DUP1
      0x60, 0x05,  // PUSH1 5
      0x57,        // JUMPI
      0x00,        // STOP
  };
}

JumpTable testTable() {
  const JumpTable& cancun = ForkJumpTable(Fork::Cancun);
  JumpTable jt{};
  for (operation& o : jt) o.execute = &opUndefined;
  for (const std::uint8_t b : {0x00, 0x03, 0x57, 0x5b, 0x60, 0x63, 0x80, 0x90}) jt[b] = cancun[b];
  validateAndFillMaxStack(jt);
  return jt;
}

void runLoop(benchmark::State& st, const JumpTable& table) {
  testing::MemoryState state;
  const evmtypes::BlockContext block = testing::TestBlockContext();
  evmtypes::TxContext tx;
  chain::Rules rules;
  rules.IsCancun = true;
  Config cfg;
  auto evm = EVM::New(block, tx, state, nullptr, rules, cfg);
  if (!evm) {
    st.SkipWithError("no EVM");
    return;
  }
  EVMInterpreter interp(**evm, cfg, table);
  const std::vector<std::uint8_t> code = loopCode();
  const common::Hash hash = crypto::Keccak256Hash(code);
  AccountRef caller(common::Address{});
  for (auto _ : st) {
    Contract c(caller, common::Address{}, Int(), UINT64_MAX / 2, false);
    c.SetCallCode(std::nullopt, hash, code);
    RunResult r = interp.Run(c, {}, false);
    if (r.err) st.SkipWithError(r.err.message().c_str());
    benchmark::DoNotOptimize(r);
  }
  const double instructions = static_cast<double>(kTurns * kInstructionsPerTurn + 2);
  st.counters["per_instruction"] = benchmark::Counter(
      instructions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * instructions));
}

void BM_TightLoopTestTable(benchmark::State& st) {
  static const JumpTable table = testTable();
  runLoop(st, table);
}
BENCHMARK(BM_TightLoopTestTable)->Unit(benchmark::kMillisecond);

void BM_TightLoopCancun(benchmark::State& st) { runLoop(st, ForkJumpTable(Fork::Cancun)); }
BENCHMARK(BM_TightLoopCancun)->Unit(benchmark::kMillisecond);

// What start-up pays for the thirteen tables, each built as its fork's constructor builds it.
void BM_BuildAllForkTables(benchmark::State& st) {
  for (auto _ : st) {
    JumpTable tables[] = {newFrontierInstructionSet(),     newHomesteadInstructionSet(),
                          newTangerineWhistleInstructionSet(), newSpuriousDragonInstructionSet(),
                          newByzantiumInstructionSet(),    newConstantinopleInstructionSet(),
                          newIstanbulInstructionSet(),     newBerlinInstructionSet(),
                          newLondonInstructionSet(),       newShanghaiInstructionSet(),
                          newNapoliInstructionSet(),       newCancunInstructionSet(),
                          newPragueInstructionSet()};
    benchmark::DoNotOptimize(tables);
  }
}
BENCHMARK(BM_BuildAllForkTables)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ostrim::vm

BENCHMARK_MAIN();
