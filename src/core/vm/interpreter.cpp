#include "core/vm/interpreter.h"

namespace ostrim::vm {

EVMInterpreter::EVMInterpreter(EVM& evm, const vm::Config& cfg, const JumpTable& table)
    : VM(evm, cfg), jt_(&table) {}

EVMInterpreter::EVMInterpreter(EVM& evm, const vm::Config& cfg, std::unique_ptr<JumpTable> table)
    : VM(evm, cfg), ownTable_(std::move(table)), jt_(ownTable_.get()) {}

EVMInterpreter::~EVMInterpreter() = default;

EVMInterpreter::Frame& EVMInterpreter::frameAt(int depth) {
  while (static_cast<int>(frames_.size()) <= depth) frames_.push_back(std::make_unique<Frame>());
  return *frames_[depth];
}

template <bool kTrace>
Status EVMInterpreter::loop(ScopeContext& scope, std::uint64_t& pc) {
  const JumpTable& jt = *jt_;
  Contract& contract = *scope.Contract;
  Stack& stack = *scope.Stack;
  Memory& mem = *scope.Memory;
  for (;;) {
    const OpCode op = contract.GetOp(pc);
    const operation& o = jt[static_cast<std::uint8_t>(op)];
    [[maybe_unused]] const std::uint64_t gasBefore = contract.Gas;
    [[maybe_unused]] std::uint64_t cost = o.constantGas;
    Status err = nullptr;

    const int depth = stack.Len();
    if (depth < o.numPop) {
      err = &ErrStackUnderflow();
    } else if (depth > o.maxStack) {
      err = &ErrStackOverflow();
    } else if (!contract.UseGas(o.constantGas)) {
      err = &ErrOutOfGas();
    } else {
      std::uint64_t memorySize = 0;
      if (o.memorySize != nullptr) {
        const MemSize m = o.memorySize(stack);
        if (m.overflow) {
          err = &ErrGasUint64Overflow();
        } else {
          // Rounded up to whole words; sizes within 31 bytes of 2^64 cannot be.
          const std::uint64_t words = ToWordSize(m.size);
          if (words > UINT64_MAX / 32) {
            err = &ErrGasUint64Overflow();
          } else {
            memorySize = words * 32;
          }
        }
      }
      if (err == nullptr && o.dynamicGas != nullptr) {
        const GasResult g = o.dynamicGas(*evm, contract, stack, mem, memorySize);
        if constexpr (kTrace) cost += g.gas;
        if (g.err != nullptr) {
          err = g.err;
        } else if (!contract.UseGas(g.gas)) {
          err = &ErrOutOfGas();
        }
      }
      // Memory the machine refuses is a frame that could not pay for it.
      if (err == nullptr && memorySize != 0 && !mem.Resize(memorySize)) err = &ErrOutOfGas();
      if (err == nullptr) {
        if constexpr (kTrace) {
          cfg.Tracer->CaptureState(pc, op, gasBefore, cost, &scope, returnData, depth_, Error());
        }
        err = o.execute(pc, *this, scope);
        if (err == nullptr) {
          ++pc;
          continue;
        }
        if constexpr (kTrace) {
          if (err != &errStopToken()) {
            cfg.Tracer->CaptureFault(pc, op, gasBefore, cost, &scope, depth_, *err);
          }
        }
        return err;
      }
    }
    if constexpr (kTrace) cfg.Tracer->CaptureFault(pc, op, gasBefore, cost, &scope, depth_, *err);
    return err;
  }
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
  if (!contract.Code.empty()) {
    Frame& frame = frameAt(depth_ - 1);
    ScopeContext scope{&frame.memory, &frame.stack, &contract};
    std::uint64_t pc = 0;
    const Status err = cfg.Debug && cfg.Tracer != nullptr ? loop<true>(scope, pc)
                                                           : loop<false>(scope, pc);
    if (err == &errStopToken()) {
      result.output = std::move(frameOutput);
    } else if (err == &ErrExecutionReverted()) {
      result.output = std::move(frameOutput);
      result.err = *err;
    } else {
      result.err = *err;
    }
    frameOutput.clear();
    frame.stack.Reset();
    frame.memory.Reset();
  }

  if (setReadonly) readOnly = false;
  --depth_;
  return result;
}

}  // namespace ostrim::vm
