#pragma once
// The instruction table: per opcode byte, how the instruction runs, what it costs, how deep the
// stack must be and how much memory it needs. One table per fork, read-only once built.

#include <array>
#include <cstdint>

#include "core/vm/errors.h"
#include "core/vm/memory.h"

namespace ostrim::vm {

class EVM;
class Contract;
class EVMInterpreter;
struct ScopeContext;

// The instruction's action. pc is the loop's counter: the loop adds 1 after the call, so a jump
// sets it to the destination minus 1 and a PUSH moves it over its immediate bytes.
using executionFunc = Status (*)(std::uint64_t& pc, EVMInterpreter& interpreter,
                                 ScopeContext& scope);

struct GasResult {
  std::uint64_t gas = 0;
  Status err = nullptr;
};
// The variable part of an instruction's cost; memorySize is the new memory size, in whole words.
using gasFunc = GasResult (*)(EVM& evm, Contract& contract, Stack& stack, Memory& mem,
                              std::uint64_t memorySize);

// A cache line each: the loop finds an entry by a shift of the opcode byte.
struct alignas(64) operation {
  executionFunc execute = nullptr;
  std::uint64_t constantGas = 0;
  gasFunc dynamicGas = nullptr;
  // The deepest stack the instruction may start on: 1024 + numPop - numPush.
  int maxStack = 0;
  int numPop = 0;
  int numPush = 0;
  bool isPush = false;
  bool isSwap = false;
  bool isDup = false;
  int opNum = 0;
  memorySizeFunc memorySize = nullptr;
};

// A slot whose execute function is absent is not set.
using JumpTable = std::array<operation, 256>;

constexpr int maxStack(int pops, int pushes) { return stack::Stack::kLimit + pops - pushes; }

// Stops the process on a slot that is not set or that sizes memory without pricing it; fills in
// every maxStack.
void validateAndFillMaxStack(JumpTable& jt);

}  // namespace ostrim::vm
