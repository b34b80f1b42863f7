// Stack, memory, storage and control-flow instructions, and the PUSH, DUP, SWAP and LOG families.

#include <atomic>
#include <chrono>

#include "core/types/log.h"
#include "core/vm/instructions.h"
#include "log/root.h"

namespace ostrim::vm {

namespace {

// The jump warning is logged at most kJumpWarningsPerWindow times per window per process:
// contract code decides how often it fires, so without a bound any sender could fill the node's
// log. The next line after a quiet spell tells how many were dropped.
constexpr std::int64_t kJumpWarningWindowMs = 1000;
constexpr std::uint32_t kJumpWarningsPerWindow = 10;
// The number of the window being counted. It starts at -1, which matches no real window, so the
// first warning opens one.
std::atomic<std::int64_t> jumpWarningWindow{-1};
std::atomic<std::uint32_t> jumpWarningsInWindow{0};
// Grows until an admitted warning takes the total and sets it back to 0, so JumpWarningsDropped
// reports the drops not yet logged, not a lifetime sum.
std::atomic<std::uint64_t> jumpWarningsDropped{0};

// Whether a warning may be logged now, and how many were dropped before it.
std::pair<bool, std::uint64_t> admitJumpWarning() {
  // Whole windows since the clock's epoch: 12345 ms falls in window 12, which ends at 13000 ms.
  // The windows are fixed, not sliding, so ten lines at the end of one may be followed directly by
  // ten more. The steady clock keeps changes of the system time out of this.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count() /
                           kJumpWarningWindowMs;
  // Of the threads that see the same old window, the exchange succeeds for one, and only that one
  // resets the count. The others go straight on to counting.
  std::int64_t window = jumpWarningWindow.load(std::memory_order_relaxed);
  if (window != now &&
      jumpWarningWindow.compare_exchange_strong(window, now, std::memory_order_relaxed)) {
    jumpWarningsInWindow.store(0, std::memory_order_relaxed);
  }
  // fetch_add gives the count before this warning, so 0 to 9 are admitted and 10 is the first to
  // be refused.
  if (jumpWarningsInWindow.fetch_add(1, std::memory_order_relaxed) >= kJumpWarningsPerWindow) {
    jumpWarningsDropped.fetch_add(1, std::memory_order_relaxed);
    return {false, 0};
  }
  // Reading and clearing are one step, so a drop counted by another thread at this moment goes
  // into either this total or the next.
  return {true, jumpWarningsDropped.exchange(0, std::memory_order_relaxed)};
}

// Kept out of line, so that the formatting and logging do not swell the jump path that jumpTo is
// inlined into.
[[gnu::cold, gnu::noinline]] void warnInvalidJump(const EVMInterpreter& in) {
  const auto [admit, dropped] = admitJumpWarning();
  if (!admit) return;
  const std::uint64_t block = in.evm->Context.BlockNumber;
  // The hash is formatted only for a warning that was admitted and only when jump tracing is on.
  if (in.cfg.TraceJumpDest) {
    const std::string tx = Sprintf("0x%x", in.evm->TxHash);
    if (dropped != 0) {
      log::Warn("Code Bitmap used for detecting invalid jump", "tx", tx, "block_num", block, "dropped", dropped);
    } else {
      log::Warn("Code Bitmap used for detecting invalid jump", "tx", tx, "block_num", block);
    }
  } else if (dropped != 0) {
    log::Warn("Code Bitmap used for detecting invalid jump", "block_num", block, "dropped", dropped);
  } else {
    log::Warn("Code Bitmap used for detecting invalid jump", "block_num", block);
  }
}

inline Status jumpTo(std::uint64_t& pc, EVMInterpreter& in, Contract& contract, const Int& dest) {
  // The check gets the full word. Only after it has passed may the code below use the low 64 bits
  // as the destination.
  const Contract::JumpCheck check = contract.validJumpdest(dest);
  if (!check.valid) {
    if (check.usedBitmap) warnInvalidJump(in);
    return &ErrInvalidJumpDestination();
  }
  // A loop always jumps back: where a cancelled run stops without a cost per instruction.
  if (dest.Uint64() <= pc && in.evm->Cancelled()) return &ErrExecutionCancelled();
  // The loop adds one after every instruction, so the counter is set one short: for destination 5
  // it becomes 4. Destination 0 wraps to 2^64 - 1, and the loop's increment brings it back to 0.
  pc = dest.Uint64() - 1;
  return nullptr;
}

}  // namespace

std::uint64_t JumpWarningsDropped() { return jumpWarningsDropped.load(std::memory_order_relaxed); }

// Ends the frame as a success. Nothing sets frameOutput here, so the frame returns no data.
Status opStop(std::uint64_t&, EVMInterpreter&, ScopeContext&) { return &errStopToken(); }

Status opPop(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  scope.Stack->Drop(1);
  return nullptr;
}

Status opMload(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Int& v = scope.Stack->Peek();
  // The slot gives the offset and then takes the loaded word, so the stack height does not change.
  v = u256::LoadBigEndian32(scope.Memory->Slice(v.Uint64(), 32).data());
  return nullptr;
}

Status opMstore(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int offset = st.Pop();
  const Int value = st.Pop();
  scope.Memory->Set32(offset.Uint64(), value);
  return nullptr;
}

Status opMstore8(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int offset = st.Pop();
  const Int value = st.Pop();
  // Only the lowest byte of the word is stored: 0x1234 writes 0x34.
  scope.Memory->Slice(offset.Uint64(), 1)[0] = static_cast<std::uint8_t>(value.Uint64());
  return nullptr;
}

Status opSload(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Int& slot = scope.Stack->Peek();
  // GetState writes its result into the slot that holds the key, so the key is first copied out as
  // big-endian bytes.
  u256::StoreBigEndian32(slot, in.hasherBuf.data());
  in.evm->IntraBlockState().GetState(scope.Contract->Address(), in.hasherBuf, slot);
  return nullptr;
}

Status opSstore(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  if (in.readOnly) return &ErrWriteProtection();
  Stack& st = *scope.Stack;
  // The key lies on top and the value below it.
  const Int key = st.Pop();
  const Int value = st.Pop();
  u256::StoreBigEndian32(key, in.hasherBuf.data());
  in.evm->IntraBlockState().SetState(scope.Contract->Address(), in.hasherBuf, value);
  return nullptr;
}

// The operands are read in place (see the arithmetic instructions); the dropped slots stay
// untouched until the next push, after these instructions end.
Status opJump(std::uint64_t& pc, EVMInterpreter& in, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int& dest = st.Back(0);
  st.Drop(1);
  return jumpTo(pc, in, *scope.Contract, dest);
}

Status opJumpi(std::uint64_t& pc, EVMInterpreter& in, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int& dest = st.Back(0);
  const Int& cond = st.Back(1);
  st.Drop(2);
  // A branch that is not taken never looks at its destination, so an invalid one does no harm
  // here.
  if (cond.IsZero()) return nullptr;
  return jumpTo(pc, in, *scope.Contract, dest);
}

Status opPc(std::uint64_t& pc, EVMInterpreter&, ScopeContext& scope) {
  // The loop stores the counter before each call, so this is the position of the PC instruction
  // itself.
  scope.Stack->Push(Int(pc));
  return nullptr;
}

Status opMsize(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  // The interpreter grows memory in whole words, so once byte 32 has been touched this gives 64,
  // not 33.
  scope.Stack->Push(Int(static_cast<std::uint64_t>(scope.Memory->Len())));
  return nullptr;
}

Status opGas(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  // The loop has already charged this instruction: with 100 gas before it and a constant cost of
  // 2, it pushes 98.
  scope.Stack->Push(Int(scope.Contract->Gas));
  return nullptr;
}

Status opJumpdest(std::uint64_t&, EVMInterpreter&, ScopeContext&) { return nullptr; }

Status opTload(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Int& slot = scope.Stack->Peek();
  slot = in.evm->IntraBlockState().GetTransientState(scope.Contract->Address(), wordToHash(slot));
  return nullptr;
}

Status opTstore(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  // Transient storage is gone after the transaction, but writing it still counts as a state change
  // in a static frame.
  if (in.readOnly) return &ErrWriteProtection();
  Stack& st = *scope.Stack;
  const Int key = st.Pop();
  const Int value = st.Pop();
  in.evm->IntraBlockState().SetTransientState(scope.Contract->Address(), wordToHash(key), value);
  return nullptr;
}

Status opMcopy(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int dst = st.Pop();
  const Int src = st.Pop();
  const Int length = st.Pop();
  // An empty copy touches no memory, so its offsets may be of any size; this returns before they
  // are cut to 64 bits.
  if (length.IsZero()) return nullptr;
  scope.Memory->Copy(dst.Uint64(), src.Uint64(), length.Uint64());
  return nullptr;
}

Status opPush0(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  scope.Stack->Push(Int());
  return nullptr;
}

Status opUndefined(std::uint64_t& pc, EVMInterpreter&, ScopeContext& scope) {
  return &InvalidOpCodeError(scope.Contract->GetOp(pc));
}

Status opPush1(std::uint64_t& pc, EVMInterpreter&, ScopeContext& scope) {
  // Steps onto the data byte, and the loop's own increment then steps past it: from 7 to 8, then
  // 9.
  ++pc;
  const std::span<const std::uint8_t> code = scope.Contract->Code;
  // Code may end right after the opcode. The missing byte counts as 0, and the loop then reads
  // STOP beyond the end.
  scope.Stack->Push(Int(pc < code.size() ? code[pc] : 0));
  return nullptr;
}

// N is the number of topics, 0 to 4 in the instantiations below.
template <int N>
Status makeLog(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  if (in.readOnly) return &ErrWriteProtection();
  Stack& st = *scope.Stack;
  const Int offset = st.Pop();
  const Int size = st.Pop();
  types::Log log;
  log.Address = scope.Contract->Address();
  log.Topics.reserve(N);
  // Topics are popped in order, so the one nearest the top becomes the first.
  for (int i = 0; i < N; ++i) log.Topics.push_back(wordToHash(st.Pop()));
  // The log outlives the frame, whose memory is reset when the run ends, so it needs its own
  // bytes.
  log.Data = scope.Memory->GetCopy(offset.Uint64(), size.Uint64());
  log.BlockNumber = in.evm->Context.BlockNumber;
  in.evm->IntraBlockState().AddLog(std::move(log));
  return nullptr;
}

// The template's body is visible only in this source file, so each topic count used elsewhere must
// be instantiated here, or linking fails.
template Status makeLog<0>(std::uint64_t&, EVMInterpreter&, ScopeContext&);
template Status makeLog<1>(std::uint64_t&, EVMInterpreter&, ScopeContext&);
template Status makeLog<2>(std::uint64_t&, EVMInterpreter&, ScopeContext&);
template Status makeLog<3>(std::uint64_t&, EVMInterpreter&, ScopeContext&);
template Status makeLog<4>(std::uint64_t&, EVMInterpreter&, ScopeContext&);

}  // namespace ostrim::vm
