#include "core/vm/interpreter.h"

namespace ostrim::vm {

EVMInterpreter::EVMInterpreter(EVM& evm, const vm::Config& cfg, const JumpTable& table)
    : VM(evm, cfg), jt_(&table), fast_(StockFastTable(table)) {}

EVMInterpreter::EVMInterpreter(EVM& evm, const vm::Config& cfg, std::unique_ptr<JumpTable> table)
    : VM(evm, cfg), ownTable_(std::move(table)), jt_(ownTable_.get()), fast_(nullptr) {}

EVMInterpreter::~EVMInterpreter() = default;

EVMInterpreter::Frame& EVMInterpreter::frameAt(int depth) {
  while (static_cast<int>(frames_.size()) <= depth) frames_.push_back(std::make_unique<Frame>());
  return *frames_[depth];
}

// Steps 4 to 6 of an instruction with a memory size or a dynamic cost: size the memory, charge
// the dynamic gas, grow the memory. Out of line, so the loop stays small for the instructions
// that need none of it.
Status EVMInterpreter::chargeDynamic(const operation& o, ScopeContext& scope,
                                     std::uint64_t& cost) {
  Contract& contract = *scope.Contract;
  Stack& stack = *scope.Stack;
  Memory& mem = *scope.Memory;
  std::uint64_t memorySize = 0;
  if (o.memorySize != nullptr) {
    const MemSize m = o.memorySize(stack);
    if (m.overflow) return &ErrGasUint64Overflow();
    // Rounded up to whole words; sizes within 31 bytes of 2^64 cannot be.
    const std::uint64_t words = ToWordSize(m.size);
    if (words > UINT64_MAX / 32) return &ErrGasUint64Overflow();
    memorySize = words * 32;
  }
  if (o.dynamicGas != nullptr) {
    const GasResult g = o.dynamicGas(*evm, contract, stack, mem, memorySize);
    cost += g.gas;
    if (g.err != nullptr) return g.err;
    if (!contract.UseGas(g.gas)) return &ErrOutOfGas();
  }
  // Memory the machine refuses is a frame that could not pay for it.
  if (memorySize != 0 && !mem.Resize(memorySize)) return &ErrOutOfGas();
  return nullptr;
}

// The program counter and the gas live in registers between the calls; the execute functions
// see them through pcSlot and contract.Gas, written before each call and read back after it.
template <bool kTrace>
Status EVMInterpreter::loop(ScopeContext& scope, std::uint64_t& pcOut) {
  const JumpTable& jt = *jt_;
  Contract& contract = *scope.Contract;
  Stack& stack = *scope.Stack;
  // The code does not change while its frame runs.
  const std::uint8_t* const code = contract.Code.data();
  const std::uint64_t codeSize = contract.Code.size();
  std::uint64_t pc = pcOut;
  std::uint64_t gas = contract.Gas;
  std::uint64_t pcSlot = pc;
  Status err = nullptr;
  // What the tracer is told of the failing step.
  [[maybe_unused]] OpCode op = OpCode::STOP;
  [[maybe_unused]] std::uint64_t gasBefore = 0, cost = 0;
  // A cancelled EVM starts no more frames: calls and creations stop here.
  if (evm->Cancelled()) [[unlikely]] {
    err = &ErrExecutionCancelled();
    pcOut = pc;
    if constexpr (kTrace) {
      cfg.Tracer->CaptureFault(pc, contract.GetOp(pc), gas, 0, &scope, depth_, *err);
    }
    return err;
  }
  for (;;) {
    op = pc < codeSize ? static_cast<OpCode>(code[pc]) : OpCode::STOP;
    const operation& o = jt[static_cast<std::uint8_t>(op)];
    if constexpr (kTrace) {
      gasBefore = gas;
      cost = o.constantGas;
    }

    const int depth = stack.Len();
    if (depth < o.numPop) [[unlikely]] {
      err = &ErrStackUnderflow();
      break;
    }
    if (depth > o.maxStack) [[unlikely]] {
      err = &ErrStackOverflow();
      break;
    }
    if (__builtin_sub_overflow(gas, o.constantGas, &gas)) [[unlikely]] {
      gas += o.constantGas;
      err = &ErrOutOfGas();
      break;
    }
    contract.Gas = gas;
    // Every table pairs a memory-size function with a dynamic gas function.
    if (o.dynamicGas != nullptr) [[unlikely]] {
      err = chargeDynamic(o, scope, cost);
      gas = contract.Gas;
      if (err != nullptr) break;
    }
    if constexpr (kTrace) {
      cfg.Tracer->CaptureState(pc, op, gasBefore, cost, &scope, returnData, depth_, Error());
    }
    pcSlot = pc;
    err = o.execute(pcSlot, *this, scope);
    if (err != nullptr) [[unlikely]] {
      pc = pcSlot;
      gas = contract.Gas;
      if constexpr (kTrace) {
        if (err != &errStopToken()) {
          cfg.Tracer->CaptureFault(pc, op, gasBefore, cost, &scope, depth_, *err);
        }
      }
      pcOut = pc;
      return err;
    }
    pc = pcSlot + 1;
    gas = contract.Gas;
  }
  contract.Gas = gas;
  pcOut = pc;
  if constexpr (kTrace) cfg.Tracer->CaptureFault(pc, op, gasBefore, cost, &scope, depth_, *err);
  return err;
}

// Whatever way a run ends, the next finds the depth, the read-only flag and the frame's records
// as they were before it.
void EVMInterpreter::endRun(Frame* frame, bool clearReadonly) {
  if (frame != nullptr) {
    frameOutput.clear();
    frame->stack.Reset();
    frame->memory.Reset();
  }
  if (clearReadonly) readOnly = false;
  --depth_;
}

RunResult EVMInterpreter::Run(Contract& contract, std::span<const std::uint8_t> input,
                              bool readOnlyRun) {
  ++depth_;
  // A static frame makes every frame below it static too, until it ends.
  const bool setReadonly = readOnlyRun && !readOnly;
  if (setReadonly) readOnly = true;
  returnData.clear();
  contract.Input = input;

  RunResult result;
  Frame* frame = nullptr;
  try {
    if (!contract.Code.empty()) {
      frame = &frameAt(depth_ - 1);
      ScopeContext scope{&frame->memory, &frame->stack, &contract};
      std::uint64_t pc = 0;
      const bool traced = cfg.Debug && cfg.Tracer != nullptr;
      const Status err = traced                         ? loop<true>(scope, pc)
                         : fast_ != nullptr && useFast_ ? fastRun(scope, *frame)
                                                        : loop<false>(scope, pc);
      if (err == &errStopToken()) {
        result.output = std::move(frameOutput);
      } else if (err == &ErrExecutionReverted()) {
        result.output = std::move(frameOutput);
        result.err = *err;
      } else {
        result.err = *err;
      }
    }
  } catch (...) {
    // The node's state interface and its tracers report trouble by throwing.
    endRun(frame, setReadonly);
    throw;
  }
  endRun(frame, setReadonly);
  return result;
}

}  // namespace ostrim::vm
