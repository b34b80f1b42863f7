// Message calls and contract creation: the depth, balance, nonce, collision and code rules around
// one frame, its snapshot and its tracer report.

#include <algorithm>

#include "core/state/state.h"
#include "core/vm/contract.h"
#include "core/vm/errors.h"
#include "core/vm/evm.h"
#include "crypto/create_address.h"

namespace ostrim::vm {

namespace {

// The outermost frame has depth 0 and the test is "greater than", so a frame at depth 1024 still
// runs and one at 1025 is refused.
constexpr int kCallCreateDepth = 1024;
// Inclusive: 24576 bytes of code pass and 24577 fail.
constexpr std::size_t kMaxCodeSize = 24576;
constexpr std::uint64_t kCreateDataGas = 200;

const u256::Int kZero;

}  // namespace

// A map of 1024 codes is kept; one of 1025 is emptied at the next top-level call.
const std::shared_ptr<JumpDestCache>& EVM::KeptJumpDests() {
  // Only a top-level call asks, when no frame holds a bitmap of the map.
  if (jumpDests_->size() > kKeptBitmaps) jumpDests_->clear();
  return jumpDests_;
}

CallResult EVM::Call(const ContractRef& caller, const common::Address& addr,
                     std::span<const std::uint8_t> input, std::uint64_t gas,
                     const u256::Int& value, bool bailout) {
  return call(OpCode::CALL, caller, addr, input, gas, &value, bailout);
}

CallResult EVM::CallCode(const ContractRef& caller, const common::Address& addr,
                         std::span<const std::uint8_t> input, std::uint64_t gas,
                         const u256::Int& value) {
  return call(OpCode::CALLCODE, caller, addr, input, gas, &value, false);
}

CallResult EVM::DelegateCall(const ContractRef& caller, const common::Address& addr,
                             std::span<const std::uint8_t> input, std::uint64_t gas) {
  return call(OpCode::DELEGATECALL, caller, addr, input, gas, nullptr, false);
}

CallResult EVM::StaticCall(const ContractRef& caller, const common::Address& addr,
                           std::span<const std::uint8_t> input, std::uint64_t gas) {
  // Passes a zero value rather than null, since null marks DELEGATECALL; call() hides this zero
  // from the tracer.
  return call(OpCode::STATICCALL, caller, addr, input, gas, &kZero, false);
}

// Runs the steps shared by the four call kinds: refuse early, snapshot, move value, run a
// precompile or the code, then undo on failure. Refusals before the snapshot return all the gas
// and leave the state unchanged.
CallResult EVM::call(OpCode typ, const ContractRef& caller, const common::Address& addr,
                     std::span<const std::uint8_t> input, std::uint64_t gas,
                     const u256::Int* value, bool bailout) {
  const int depth = interpreter_->Depth();
  // A nested call under NoRecursion counts as a success with empty output and its gas untouched.
  if (config_.NoRecursion && depth > 0) return {{}, gas, Error()};
  if (depth > kCallCreateDepth) return {{}, gas, ErrMaxCallDepthExceeded()};

  const common::Address callerAddr = caller.Address();
  evmtypes::IntraBlockState& state = *intraBlockState_;
  // The type test comes first because value is null for DELEGATECALL. CALLCODE must be able to pay
  // although it moves nothing below; bailout skips the check and is handed on to Transfer.
  if ((typ == OpCode::CALL || typ == OpCode::CALLCODE) && !value->IsZero() && !bailout &&
      !Context.CanTransfer(state, callerAddr, *value)) {
    return {{}, gas, ErrInsufficientBalance()};
  }

  const PrecompiledContract* precompiled = precompile(addr);
  const std::span<const std::uint8_t> code =
      precompiled != nullptr ? std::span<const std::uint8_t>() : state.GetCode(addr);
  // Taken before the account is created and value moved, so that a failing frame undoes both.
  const int snapshot = state.Snapshot();
  EVMLogger* tracer = config_.Debug ? config_.Tracer : nullptr;

  if (typ == OpCode::CALL) {
    if (!state.Exist(addr)) {
      if (precompiled == nullptr && chainRules_.IsSpuriousDragon && value->IsZero()) {
        // Calling a missing account without value creates nothing.
        if (tracer != nullptr) {
          if (depth == 0) {
            tracer->CaptureStart(this, callerAddr, addr, false, false, input, gas, value, code);
            tracer->CaptureEnd({}, 0, Error());
          } else {
            tracer->CaptureEnter(typ, callerAddr, addr, false, false, input, gas, value, code);
            tracer->CaptureExit({}, 0, Error());
          }
        }
        return {{}, gas, Error()};
      }
      state.CreateAccount(addr, false);
    }
    Context.Transfer(state, callerAddr, addr, *value, bailout);
  } else if (typ == OpCode::STATICCALL) {
    // Touches the callee, as a zero-value CALL would.
    state.AddBalance(addr, kZero);
  }

  const u256::Int* tracedValue = typ == OpCode::STATICCALL ? nullptr : value;
  if (tracer != nullptr) {
    if (depth == 0) {
      tracer->CaptureStart(this, callerAddr, addr, precompiled != nullptr, false, input, gas,
                           tracedValue, code);
    } else {
      tracer->CaptureEnter(typ, callerAddr, addr, precompiled != nullptr, false, input, gas,
                           tracedValue, code);
    }
  }

  // This result stands when the callee has neither precompile nor code: a plain transfer succeeds
  // and returns all its gas.
  CallResult r{{}, gas, Error()};
  if (precompiled != nullptr) {
    PrecompileResult p = GetPrecompileHooks().run(*precompiled, input, gas);
    r = {std::move(p.output), p.gasLeft, std::move(p.err)};
  } else if (!code.empty()) {
    // CALL and STATICCALL run as the callee; the other two run the callee's code as the caller. If
    // A delegates to B, the frame's address is A while the code and its hash come from B.
    const bool ownAddress = typ == OpCode::CALL || typ == OpCode::STATICCALL;
    Contract frame(caller, ownAddress ? addr : callerAddr, value != nullptr ? *value : kZero, gas,
                   config_.SkipAnalysis, depth == 0 ? KeptJumpDests() : nullptr);
    if (typ == OpCode::DELEGATECALL) frame.AsDelegate();
    frame.SetCallCode(addr, state.GetCodeHash(addr), code);
    RunResult run = interpreter_->Run(frame, input, typ == OpCode::STATICCALL);
    r = {std::move(run.output), frame.Gas, std::move(run.err)};
  }

  // Only a revert keeps its gas. With 5000 given and 1200 unspent, REVERT returns 1200 and the
  // tracer sees 3800 used; any other error returns 0 and reports 5000.
  if (r.err || config_.RestoreState) {
    state.RevertToSnapshot(snapshot);
    if (r.err != ErrExecutionReverted()) r.gasLeft = 0;
  }
  if (tracer != nullptr) {
    if (depth == 0) {
      tracer->CaptureEnd(r.output, gas - r.gasLeft, r.err);
    } else {
      tracer->CaptureExit(r.output, gas - r.gasLeft, r.err);
    }
  }
  return r;
}

CreateResult EVM::Create(const ContractRef& caller, std::span<const std::uint8_t> code,
                         std::uint64_t gas, const u256::Int& value) {
  const common::Address callerAddr = caller.Address();
  // Uses the nonce before create() raises it: a caller at nonce 5 gets the address derived from 5
  // and is then set to 6.
  const common::Address addr =
      crypto::CreateAddress(callerAddr, intraBlockState_->GetNonce(callerAddr));
  codeAndHash ch{code, common::Hash()};
  return create(caller, ch, gas, value, addr, OpCode::CREATE, true);
}

CreateResult EVM::Create2(const ContractRef& caller, std::span<const std::uint8_t> code,
                          std::uint64_t gas, const u256::Int& value, const u256::Int& salt) {
  codeAndHash ch{code, common::Hash()};
  // The address depends on the caller, salt and init-code hash but not on the nonce, so repeating
  // the same creation leads to the same address and the collision check.
  const common::Address addr =
      crypto::CreateAddress2(caller.Address(), salt.Bytes32(), ch.Hash().span());
  return create(caller, ch, gas, value, addr, OpCode::CREATE2, true);
}

// Runs init code and stores its output as the new account's code. Depth, balance and nonce
// failures return all the gas, a collision takes it all, and failures after the snapshot are
// settled at the end.
CreateResult EVM::create(const ContractRef& caller, codeAndHash& ch, std::uint64_t gas,
                         const u256::Int& value, const common::Address& addr, OpCode typ,
                         bool incrementNonce) {
  const int depth = interpreter_->Depth();
  const common::Address callerAddr = caller.Address();
  EVMLogger* tracer = config_.Debug ? config_.Tracer : nullptr;
  if (tracer != nullptr) {
    if (depth == 0) {
      tracer->CaptureStart(this, callerAddr, addr, false, true, ch.code, gas, &value, {});
    } else {
      tracer->CaptureEnter(typ, callerAddr, addr, false, true, ch.code, gas, &value, {});
    }
  }
  // Every return reports to the tracer; gasUsed is 0 where the frame never ran.
  const auto finish = [&](CreateResult r, std::uint64_t gasUsed) {
    if (tracer != nullptr) {
      if (depth == 0) {
        tracer->CaptureEnd(r.output, gasUsed, r.err);
      } else {
        tracer->CaptureExit(r.output, gasUsed, r.err);
      }
    }
    return r;
  };

  if (depth > kCallCreateDepth) return finish({{}, {}, gas, ErrMaxCallDepthExceeded()}, 0);
  evmtypes::IntraBlockState& state = *intraBlockState_;
  if (!Context.CanTransfer(state, callerAddr, value)) {
    return finish({{}, {}, gas, ErrInsufficientBalance()}, 0);
  }
  // The nonce is raised before the snapshot, so it stays raised when the init code fails.
  if (incrementNonce) {
    const std::uint64_t nonce = state.GetNonce(callerAddr);
    // At the largest 64-bit nonce the sum wraps to 0, which is less than nonce.
    if (nonce + 1 < nonce) return finish({{}, {}, gas, ErrNonceUint64Overflow()}, 0);
    state.SetNonce(callerAddr, nonce + 1);
  }
  // Also before the snapshot, so the address stays warm after a failed creation.
  if (chainRules_.IsBerlin) state.AddAddressToAccessList(addr);
  const common::Hash codeHash = state.GetCodeHash(addr);
  // A missing account has the zero hash and one without code the hash of empty bytes; neither
  // collides. A balance alone does not block the address either, so it may be funded beforehand.
  if (state.GetNonce(addr) != 0 ||
      (codeHash != common::Hash() && codeHash != core::state::emptyCodeKeccakHash()) ||
      state.HasStorage(addr)) {
    return finish({{}, {}, 0, ErrContractAddressCollision()}, 0);
  }

  const int snapshot = state.Snapshot();
  state.CreateAccount(addr, true);
  // Set before the init code runs, so the first contract it creates with CREATE derives its
  // address from nonce 1.
  if (chainRules_.IsSpuriousDragon) state.SetNonce(addr, 1);
  Context.Transfer(state, callerAddr, addr, value, false);

  Contract frame(caller, addr, value, gas, config_.SkipAnalysis,
                 depth == 0 ? KeptJumpDests() : nullptr);
  frame.SetCodeOptionalHash(addr, ch);
  // By now the account exists and the value has moved; a nested creation under NoRecursion keeps
  // both but runs no init code.
  if (config_.NoRecursion && depth > 0) return finish({{}, addr, gas, Error()}, 0);

  RunResult run = interpreter_->Run(frame, {}, false);
  Error err = std::move(run.err);
  // A reference, so run.output must not be moved away until the code has been checked and stored.
  const std::vector<std::uint8_t>& output = run.output;
  // Aura chains are exempt from the size limit until the EIP-3860 rule holds for them.
  if (!err && chainRules_.IsSpuriousDragon && output.size() > kMaxCodeSize &&
      (!chainRules_.IsAura || config_.HasEip3860(chainRules_))) {
    err = ErrMaxCodeSizeExceeded();
  }
  // EIP-3541 reserves the leading byte 0xef, so such code is refused from London on.
  if (!err && chainRules_.IsLondon && !output.empty() && output[0] == 0xef) {
    err = ErrInvalidCode();
  }
  // Storing 100 bytes costs 20000 gas. If the frame cannot pay, Homestead makes that an error;
  // before it, the creation succeeds with no code stored and the remaining gas kept.
  if (!err) {
    // Output is at most the frame's memory, so the product cannot wrap.
    if (frame.UseGas(kCreateDataGas * output.size())) {
      state.SetCode(addr, output);
    } else if (chainRules_.IsHomestead) {
      err = ErrCodeStorageOutOfGas();
    }
  }
  if (err && (chainRules_.IsHomestead || err != ErrCodeStorageOutOfGas())) {
    state.RevertToSnapshot(snapshot);
    if (err != ErrExecutionReverted()) frame.Gas = 0;
  }
  const std::uint64_t gasLeft = frame.Gas;
  // Output is returned on failure too, since it carries the revert data for the caller.
  return finish({std::move(run.output), addr, gasLeft, std::move(err)}, gas - gasLeft);
}

}  // namespace ostrim::vm
