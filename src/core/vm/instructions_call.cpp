// Call, create, return and self-destruct instructions.

#include "core/vm/instructions.h"

namespace ostrim::vm {

namespace {

// One call's operands in decoded form. The input is a view into the caller's memory and is valid
// only while that memory is not resized. The return range is kept until finishCall writes the
// output there.
struct CallArgs {
  common::Address addr;
  Int value;
  std::span<const std::uint8_t> input;
  Int retOffset;
  Int retSize;
};

// Pops a call's operands: gas (its amount is in the EVM's callGasTemp), address, the value when
// the call carries one, then the input and output ranges.
CallArgs popCallArgs(ScopeContext& scope, bool withValue) {
  Stack& st = *scope.Stack;
  st.Drop(1);
  CallArgs a;
  a.addr = wordToAddress(st.Pop());
  // DELEGATECALL and STATICCALL have no value operand. Popping one for them would shift each later
  // operand by one slot; their handlers never read this field.
  if (withValue) a.value = st.Pop();
  const Int inOffset = st.Pop();
  const Int inSize = st.Pop();
  a.retOffset = st.Pop();
  a.retSize = st.Pop();
  // The callee runs on the Memory of its own frame, so the caller's bytes stay in place under this
  // view during the call.
  a.input = scope.Memory->GetPtr(inOffset.Uint64(), inSize.Uint64());
  return a;
}

// Pushes the call's outcome, writes its output over the return range when it succeeded or
// reverted, gives back its unspent gas and keeps its output as the return data.
Status finishCall(EVMInterpreter& in, ScopeContext& scope, const CallArgs& a, CallResult r) {
  // A failed callee does not fail the caller: the error becomes a 0 on the stack and the function
  // returns nullptr. There is room for the push, since at least six operands were popped.
  scope.Stack->Push(Int(r.err ? 0 : 1));
  // After any other error the return range keeps its old bytes.
  if (!r.err || r.err == ErrExecutionReverted()) {
    scope.Memory->Set(a.retOffset.Uint64(), a.retSize.Uint64(), r.output);
  }
  // The interpreter loop reloads its gas register from this field after each instruction, so the
  // refund counts from the next one on.
  scope.Contract->Gas += r.gasLeft;
  // The move comes last because the memory write above still reads the output.
  in.returnData = std::move(r.output);
  return nullptr;
}

// Gives back a creation's unspent gas and keeps a revert's output as the return data.
void finishCreate(EVMInterpreter& in, ScopeContext& scope, CreateResult& r) {
  scope.Contract->Gas += r.gasLeft;
  if (r.err == ErrExecutionReverted()) {
    // Only a revert leaves return data after a creation. On success the buffer is emptied, so
    // RETURNDATASIZE then gives 0.
    in.returnData = std::move(r.output);
  } else {
    in.returnData.clear();
  }
}

}  // namespace

Status opCall(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  const CallArgs a = popCallArgs(scope, true);
  // Copied before the call starts, since calls made further down use the same field of the EVM.
  std::uint64_t gas = in.evm->CallGasTemp();
  if (!a.value.IsZero()) {
    // Only a transfer counts as a write: a CALL with zero value is allowed in a static frame.
    if (in.readOnly) return &ErrWriteProtection();
    // The stipend goes to the callee on top of the gas set aside for it. With 0 gas set aside, a
    // call that carries value still starts with kCallStipend.
    gas += kCallStipend;
  }
  return finishCall(in, scope, a,
                    in.evm->Call(*scope.Contract, a.addr, a.input, gas, a.value, false));
}

Status opCallCode(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  const CallArgs a = popCallArgs(scope, true);
  std::uint64_t gas = in.evm->CallGasTemp();
  // There is no read-only check here, because CALLCODE runs the other code in the caller's own
  // account and the value does not leave it.
  if (!a.value.IsZero()) gas += kCallStipend;
  return finishCall(in, scope, a, in.evm->CallCode(*scope.Contract, a.addr, a.input, gas, a.value));
}

Status opDelegateCall(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  const CallArgs a = popCallArgs(scope, false);
  return finishCall(in, scope, a,
                    in.evm->DelegateCall(*scope.Contract, a.addr, a.input, in.evm->CallGasTemp()));
}

Status opStaticCall(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  const CallArgs a = popCallArgs(scope, false);
  return finishCall(in, scope, a,
                    in.evm->StaticCall(*scope.Contract, a.addr, a.input, in.evm->CallGasTemp()));
}

Status opCreate(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  if (in.readOnly) return &ErrWriteProtection();
  Stack& st = *scope.Stack;
  Contract& contract = *scope.Contract;
  const Int value = st.Pop();
  const Int offset = st.Pop();
  Int& result = st.Peek();
  // The result slot still holds the size operand here, so the code has to be copied out before
  // that slot is written.
  const std::vector<std::uint8_t> code = scope.Memory->GetCopy(offset.Uint64(), result.Uint64());
  std::uint64_t gas = contract.Gas;
  const chain::Rules& rules = in.evm->ChainRules();
  // From Tangerine Whistle on the creator keeps one 64th: of 6400 gas, 6300 go to the creation and
  // 100 stay. The division rounds down, so with fewer than 64 gas everything is passed on.
  if (rules.IsTangerineWhistle) gas -= gas / 64;
  // Charged before the creation runs; finishCreate adds back what it did not spend. The amount is
  // never more than contract.Gas, so the charge cannot fail.
  contract.UseGas(gas);
  CreateResult r = in.evm->Create(contract, code, gas, value);
  // Before Homestead a creation whose code could not be stored still made its account.
  const bool storageOutOfGas = r.err == ErrCodeStorageOutOfGas();
  if (!r.err || (storageOutOfGas && !rules.IsHomestead)) {
    result = addressToWord(r.address);
  } else {
    result = Int();
  }
  finishCreate(in, scope, r);
  return nullptr;
}

Status opCreate2(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  if (in.readOnly) return &ErrWriteProtection();
  Stack& st = *scope.Stack;
  Contract& contract = *scope.Contract;
  const Int value = st.Pop();
  const Int offset = st.Pop();
  const Int size = st.Pop();
  const Int salt = st.Pop();
  const std::vector<std::uint8_t> code = scope.Memory->GetCopy(offset.Uint64(), size.Uint64());
  std::uint64_t gas = contract.Gas;
  // No fork test is needed: CREATE2 came with Constantinople, after the rule of the 64th.
  gas -= gas / 64;
  contract.UseGas(gas);
  CreateResult r = in.evm->Create2(contract, code, gas, value, salt);
  // Any error gives 0, without the exception opCreate makes for chains before Homestead.
  st.Push(r.err ? Int() : addressToWord(r.address));
  finishCreate(in, scope, r);
  return nullptr;
}

// The output is an owned copy: the frame's memory goes back to the pool when the frame ends.
Status opReturn(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int offset = st.Pop();
  const Int size = st.Pop();
  in.frameOutput = scope.Memory->GetCopy(offset.Uint64(), size.Uint64());
  // The token marks a normal end. Run compares the pointer and then hands frameOutput over as the
  // result.
  return &errStopToken();
}

Status opRevert(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int offset = st.Pop();
  const Int size = st.Pop();
  in.frameOutput = scope.Memory->GetCopy(offset.Uint64(), size.Uint64());
  // A copy, because Run moves frameOutput into the result.
  in.returnData = in.frameOutput;
  // Run knows this error by its address and keeps the output with it; for other errors it passes
  // on the error alone.
  return &ErrExecutionReverted();
}

namespace {
void traceSelfdestruct(EVMInterpreter& in, const Contract& contract,
                       const common::Address& beneficiary, const Int& balance) {
  if (!in.evm->Config().Debug || !in.cfg.Debug || in.cfg.Tracer == nullptr) return;
  // Shown to the tracer as a call that carries the balance, with zero gas and no input, and ends
  // at once, since no code runs for the beneficiary.
  in.cfg.Tracer->CaptureEnter(OpCode::SELFDESTRUCT, contract.Address(), beneficiary, false, false,
                              {}, 0, &balance, {});
  in.cfg.Tracer->CaptureExit({}, 0, Error());
}
}  // namespace

Status opSelfdestruct(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  if (in.readOnly) return &ErrWriteProtection();
  const common::Address beneficiary = wordToAddress(scope.Stack->Pop());
  const Contract& contract = *scope.Contract;
  evmtypes::IntraBlockState& state = in.evm->IntraBlockState();
  const Int balance = state.GetBalance(contract.Address());
  traceSelfdestruct(in, contract, beneficiary, balance);
  // Unlike in opSelfdestruct6780, nothing is subtracted here: emptying the destroyed account is
  // left to Selfdestruct.
  state.AddBalance(beneficiary, balance);
  state.Selfdestruct(contract.Address());
  return &errStopToken();
}

Status opSelfdestruct6780(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  if (in.readOnly) return &ErrWriteProtection();
  const common::Address beneficiary = wordToAddress(scope.Stack->Pop());
  const Contract& contract = *scope.Contract;
  evmtypes::IntraBlockState& state = in.evm->IntraBlockState();
  const Int balance = state.GetBalance(contract.Address());
  traceSelfdestruct(in, contract, beneficiary, balance);
  // Under EIP-6780 the account may live on, so its balance has to be taken away explicitly. A
  // contract that names itself as beneficiary ends where it began: 5, then 0, then 5 again.
  state.SubBalance(contract.Address(), balance);
  state.AddBalance(beneficiary, balance);
  state.Selfdestruct6780(contract.Address());
  return &errStopToken();
}

}  // namespace ostrim::vm
