// The fast loop for the process's fork tables. The table stays the source of truth: an opcode
// runs an inlined body only where the fork's entry is exactly the stock instruction the body was
// written for (execute function, stack bounds and constant gas, and for the memory instructions
// the stock price and size functions), checked once per table; every other entry, and every case
// a body leaves out (memory that cannot be had or priced, a bad jump, cancellation), runs through
// the entry as the table loop calls it.

#include <algorithm>
#include <utility>

#include "core/vm/gas_table.h"
#include "core/vm/instruction_bodies.h"
#include "core/vm/instructions.h"
#include "core/vm/jump_tables.h"

namespace ostrim::vm {

namespace {

constexpr int kForks = static_cast<int>(Fork::Prague) + 1;

// The inlined bodies, in the order of the loop's label table (after entry 0, out of line):
// (label, execute function, opcode, numPop, numPush, constant gas).
#define OSTRIM_FAST_BINARY(name, code, gas, ...) X(name, &name, code, 2, 1, gas)
#define OSTRIM_FAST_UNARY(name, code, gas, ...) X(name, &name, code, 1, 1, gas)
#define OSTRIM_FAST_TERNARY(name, code, gas, ...) X(name, &name, code, 3, 1, gas)
#define OSTRIM_FAST_PUSH(n) X(push##n, &makePush<n>, 0x5f + (n), 0, 1, 3)
#define OSTRIM_FAST_DUP(n) X(dup##n, &makeDup<n>, 0x7f + (n), n, (n) + 1, 3)
#define OSTRIM_FAST_SWAP(n) X(swap##n, &makeSwap<(n) + 1>, 0x8f + (n), (n) + 1, (n) + 1, 3)
#define OSTRIM_FAST_1_16(F) \
  F(1) F(2) F(3) F(4) F(5) F(6) F(7) F(8) F(9) F(10) F(11) F(12) F(13) F(14) F(15) F(16)
#define OSTRIM_FAST_2_32(F)                                                                  \
  F(2) F(3) F(4) F(5) F(6) F(7) F(8) F(9) F(10) F(11) F(12) F(13) F(14) F(15) F(16) F(17)   \
  F(18) F(19) F(20) F(21) F(22) F(23) F(24) F(25) F(26) F(27) F(28) F(29) F(30) F(31) F(32)
#define OSTRIM_FAST_OPS                            \
  OSTRIM_VM_BINARY_OPS(OSTRIM_FAST_BINARY)         \
  OSTRIM_VM_BINARY_INPLACE_OPS(OSTRIM_FAST_BINARY) \
  OSTRIM_VM_UNARY_OPS(OSTRIM_FAST_UNARY)           \
  OSTRIM_VM_TERNARY_OPS(OSTRIM_FAST_TERNARY)       \
  X(opStop, &opStop, 0x00, 0, 0, 0)                \
  X(opPop, &opPop, 0x50, 1, 0, 2)                  \
  X(opMload, &opMload, 0x51, 1, 1, 3)              \
  X(opMstore, &opMstore, 0x52, 2, 0, 3)            \
  X(opMstore8, &opMstore8, 0x53, 2, 0, 3)          \
  X(opJump, &opJump, 0x56, 1, 0, 8)                \
  X(opJumpi, &opJumpi, 0x57, 2, 0, 10)             \
  X(opPc, &opPc, 0x58, 0, 1, 2)                    \
  X(opMsize, &opMsize, 0x59, 0, 1, 2)              \
  X(opGas, &opGas, 0x5a, 0, 1, 2)                  \
  X(opJumpdest, &opJumpdest, 0x5b, 0, 0, 1)        \
  X(opPush0, &opPush0, 0x5f, 0, 1, 2)              \
  X(opPush1, &opPush1, 0x60, 0, 1, 3)              \
  OSTRIM_FAST_2_32(OSTRIM_FAST_PUSH)               \
  OSTRIM_FAST_1_16(OSTRIM_FAST_DUP)                \
  OSTRIM_FAST_1_16(OSTRIM_FAST_SWAP)

// The memory instructions are inlined only with the stock memory price and size.
memorySizeFunc stockMemorySize(int code) {
  switch (code) {
    case 0x51: return &memoryMLoad;
    case 0x52: return &memoryMStore;
    case 0x53: return &memoryMStore8;
    default: return nullptr;
  }
}

FastTable makeFastTable(const JumpTable& jt) {
  FastTable ft{};
  std::uint16_t index = 0;
  const auto match = [&](executionFunc fn, int code, int pop, int push, std::uint64_t gas) {
    ++index;
    const operation& o = jt[static_cast<std::size_t>(code)];
    const memorySizeFunc size = stockMemorySize(code);
    const bool costs = size == nullptr
                           ? o.dynamicGas == nullptr && o.memorySize == nullptr
                           : o.dynamicGas == &pureMemoryGascost && o.memorySize == size;
    if (o.execute == fn && o.numPop == pop && o.numPush == push &&
        o.maxStack == maxStack(pop, push) && o.constantGas == gas && costs) {
      ft.body[static_cast<std::size_t>(code)] = index;
    }
  };
#define X(label, fn, code, pop, push, gas) match(fn, code, pop, push, gas);
  OSTRIM_FAST_OPS
#undef X
  for (std::size_t code = 0; code < 256; ++code) {
    const executionFunc fn = jt[code].execute;
    ft.nests[code] = fn == &opCall || fn == &opCallCode || fn == &opDelegateCall ||
                     fn == &opStaticCall || fn == &opCreate || fn == &opCreate2;
  }
  return ft;
}

// The bodies whose work dwarfs a call run out of the loop's own frame: inlined, their
// temporaries would enlarge the C++ stack that every nested call costs.
constexpr bool outOfFrame(int code) {
  return code == 0x02 || (code >= 0x04 && code <= 0x09) || code == 0x0b ||
         code == 0x1a;
}
#define OSTRIM_APART(name, code, cost, stmt)                 \
  [[gnu::noinline]] void apart_##name(Int* sp) {             \
    [[maybe_unused]] const Int& x = sp[-1];                  \
    [[maybe_unused]] Int& y = sp[-2];                        \
    stmt;                                                    \
  }
#define OSTRIM_APART_RESULT(name, code, cost, expr) OSTRIM_APART(name, code, cost, y = (expr))
#define OSTRIM_APART_TERNARY(name, code, cost, fn) \
  OSTRIM_APART(name, code, cost, modularInto<&fn>(sp[-1], sp[-2], sp[-3]))
OSTRIM_VM_BINARY_OPS(OSTRIM_APART_RESULT)
OSTRIM_VM_BINARY_INPLACE_OPS(OSTRIM_APART)
OSTRIM_VM_TERNARY_OPS(OSTRIM_APART_TERNARY)
#undef OSTRIM_APART_TERNARY
#undef OSTRIM_APART_RESULT
#undef OSTRIM_APART

inline void copyWord(Int& dst, const Int& src) {
  dst.limbs[0] = src.limbs[0];
  dst.limbs[1] = src.limbs[1];
  dst.limbs[2] = src.limbs[2];
  dst.limbs[3] = src.limbs[3];
}

inline void swapWords(Int& a, Int& b) {
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t t = a.limbs[i];
    a.limbs[i] = b.limbs[i];
    b.limbs[i] = t;
  }
}

// Whether an access of n bytes at offset lies inside the grown memory.
inline bool inMemory(const Memory& mem, const Int& offset, std::uint64_t n) {
  const auto len = static_cast<std::uint64_t>(mem.Len());
  return offset.IsUint64() && len >= n && offset.Uint64() <= len - n;
}

// Per fork, per opcode byte, the address of the body that runs it.
using Dispatch = std::array<std::array<const void*, 256>, kForks>;

Dispatch makeDispatch(const void* const* labels) {
  Dispatch d{};
  for (int f = 0; f < kForks; ++f) {
    const FastTable& ft = *StockFastTable(ForkJumpTable(static_cast<Fork>(f)));
    for (std::size_t op = 0; op < 256; ++op) d[f][op] = labels[ft.body[op]];
  }
  return d;
}

// Memory for an access of n bytes at offset, priced and grown in place for an offset below 2^32
// and a buffer that already holds the new size: the growth of most programs, a word at a time.
// False, with nothing changed, for any other case, which growMemory then takes.
[[gnu::always_inline]] inline bool growHeld(Memory& mem, const Int& offset, std::uint64_t n,
                                            std::uint64_t& gasLeft) {
  if (!offset.IsUint64() || offset.Uint64() > UINT32_MAX) return false;
  const std::uint64_t words = ToWordSize(offset.Uint64() + n);
  const std::uint64_t total = memoryWordsGas(words);
  const std::uint64_t fee = total - mem.lastGasCost;
  if (gasLeft < fee || !mem.GrowHeld(words * 32)) return false;
  gasLeft -= fee;
  mem.lastGasCost = total;
  return true;
}

enum class Growth { Done, ByEntry, OutOfGas };

struct Grown {
  Growth growth;
  // The dynamic gas charged, also when the memory could then not be had.
  std::uint64_t cost = 0;
};

// Memory for an access of n bytes at offset, priced and grown as the stock size function, the
// memory gas function and the table loop do it. The failures that leave nothing changed (a size
// that overflows or cannot be priced) are left to the entry, which fails them the same way.
[[gnu::noinline]] Grown growMemory(Memory& mem, const Int& offset, std::uint64_t n,
                                   std::uint64_t gasLeft) {
  if (!offset.IsUint64()) return {Growth::ByEntry};
  const std::uint64_t end = offset.Uint64() + n;
  if (end < n) return {Growth::ByEntry};
  const std::uint64_t words = ToWordSize(end);
  if (words > UINT64_MAX / 32) return {Growth::ByEntry};
  const GasResult g = memoryGasCost(mem, words * 32);
  if (g.err != nullptr) return {Growth::ByEntry};
  if (gasLeft < g.gas) return {Growth::OutOfGas};
  if (!mem.Resize(words * 32)) return {Growth::OutOfGas, g.gas};
  return {Growth::Done, g.gas};
}

// What fastLoop returns when it hands a charged nesting entry back to fastRun.
const Error& nestedEntryToken() {
  static const Error token;
  return token;
}

}  // namespace

const FastTable* StockFastTable(const JumpTable& jt) {
  static const std::array<FastTable, kForks> tables = [] {
    std::array<FastTable, kForks> t;
    for (int f = 0; f < kForks; ++f) {
      t[f] = makeFastTable(ForkJumpTable(static_cast<Fork>(f)));
      t[f].fork = f;
    }
    return t;
  }();
  for (int f = 0; f < kForks; ++f) {
    if (&jt == &ForkJumpTable(static_cast<Fork>(f))) return &tables[f];
  }
  return nullptr;
}

const std::uint8_t* EVMInterpreter::paddedCode(const Contract& contract, Frame& frame) {
  const std::span<const std::uint8_t> code = contract.Code;
  const auto fill = [&](std::vector<std::uint8_t>& out) {
    out.assign(code.begin(), code.end());
    out.resize(code.size() + kCodePadding);
  };
  if (contract.CodeHash == common::Hash()) {
    fill(frame.code);
    return frame.code.data();
  }
  // Only the outermost frame may empty the map: no other frame reads from it then.
  if (depth_ == 1 && paddedBytes_ > kPaddedBytes) {
    padded_.clear();
    paddedBytes_ = 0;
  }
  auto [it, added] = padded_.try_emplace(contract.CodeHash);
  PaddedCode& entry = it->second;
  if (added) {
    fill(entry.bytes);
    entry.source = code.data();
    paddedBytes_ += entry.bytes.size();
    return entry.bytes.data();
  }
  // The hash names the code; a state whose code moved, or one that misnames it, is caught here
  // at the cost of a comparison. An entry never changes: frames below may be running it.
  if (entry.source != code.data()) {
    if (entry.bytes.size() != code.size() + kCodePadding ||
        !std::equal(code.begin(), code.end(), entry.bytes.begin())) {
      fill(frame.code);
      return frame.code.data();
    }
    entry.source = code.data();
  }
  return entry.bytes.data();
}

// A call or creation runs from this small frame, with the loop's frame gone: the C++ stack a
// nested call costs is this frame's, the instruction's and the message call's.
Status EVMInterpreter::fastRun(ScopeContext& scope, Frame& frame) {
  if (evm->Cancelled()) [[unlikely]] return &ErrExecutionCancelled();
  const std::uint8_t* const code = paddedCode(*scope.Contract, frame);
  std::uint64_t pc = 0;
  for (;;) {
    const Status err = fastLoop(scope, pc, code);
    if (err != &nestedEntryToken()) return err;
    // Charged and with its stack and gas in place, as the loop leaves it.
    const Status nestedErr = (*jt_)[scope.Contract->Code[pc]].execute(pc, *this, scope);
    if (nestedErr != nullptr) return nestedErr;
    ++pc;
  }
}

// Threaded dispatch through label addresses: each body ends in an indirect jump of its own,
// which the processor predicts per instruction rather than through one shared jump.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
[[gnu::noinline]] Status EVMInterpreter::fastLoop(ScopeContext& scope, std::uint64_t& pcInOut,
                                                  const std::uint8_t* const code) {
  static const void* const labels[] = {
      &&outOfLine,
#define X(label, ...) &&L_##label,
      OSTRIM_FAST_OPS
#undef X
  };
  static const Dispatch dispatch = makeDispatch(labels);
  const void* const* const next = dispatch[static_cast<std::size_t>(fast_->fork)].data();
  Contract& contract = *scope.Contract;
  Stack& stack = *scope.Stack;
  Memory& mem = *scope.Memory;
  Int* const base = stack.Words();
  // One past the top word.
  Int* sp = base + stack.Len();
  std::uint64_t pc = pcInOut;
  std::uint64_t gasLeft = contract.Gas;
  std::uint8_t op = 0;
  Status err = nullptr;

#define OSTRIM_NEXT() \
  op = code[pc];      \
  goto* next[op]
  // The checks of a stock entry with the bounds and the constant gas its table entry has.
#define OSTRIM_ENTER(label, pop, push, cost)              \
  L_##label:                                              \
  if constexpr ((pop) > 0) {                              \
    if (sp < base + (pop)) [[unlikely]] goto underflow;   \
  }                                                       \
  if constexpr ((push) > (pop)) {                         \
    if (sp >= base + stack::Stack::kLimit) [[unlikely]] goto overflow; \
  }                                                       \
  if (gasLeft < (cost)) [[unlikely]] goto outOfGas;       \
  gasLeft -= (cost);

  OSTRIM_NEXT();

#define OSTRIM_BODY(name, code, cost, stmt) \
  OSTRIM_ENTER(name, 2, 1, cost) {          \
    if constexpr (outOfFrame(code)) {       \
      apart_##name(sp);                     \
    } else {                                \
      const Int& x = sp[-1];                \
      Int& y = sp[-2];                      \
      stmt;                                 \
    }                                       \
    --sp;                                   \
    ++pc;                                   \
    OSTRIM_NEXT();                          \
  }
#define OSTRIM_RESULT(name, code, cost, expr) OSTRIM_BODY(name, code, cost, y = (expr))
  OSTRIM_VM_BINARY_OPS(OSTRIM_RESULT)
  OSTRIM_VM_BINARY_INPLACE_OPS(OSTRIM_BODY)
#undef OSTRIM_RESULT
#undef OSTRIM_BODY
#define OSTRIM_BODY(name, code, cost, expr) \
  OSTRIM_ENTER(name, 1, 1, cost) {          \
    Int& x = sp[-1];                        \
    x = (expr);                             \
    ++pc;                                   \
    OSTRIM_NEXT();                          \
  }
  OSTRIM_VM_UNARY_OPS(OSTRIM_BODY)
#undef OSTRIM_BODY
#define OSTRIM_BODY(name, code, cost, fn)       \
  OSTRIM_ENTER(name, 3, 1, cost) {              \
    apart_##name(sp);                           \
    sp -= 2;                                    \
    ++pc;                                       \
    OSTRIM_NEXT();                              \
  }
  OSTRIM_VM_TERNARY_OPS(OSTRIM_BODY)
#undef OSTRIM_BODY

L_opStop: {
    err = &errStopToken();
    goto done;
  }
  OSTRIM_ENTER(opPop, 1, 0, 2) {
    --sp;
    ++pc;
    OSTRIM_NEXT();
  }
  // The memory instructions, growing the memory as the stock price and size functions would.
  OSTRIM_ENTER(opMload, 1, 1, 3) {
    Int& v = sp[-1];
    if (!inMemory(mem, v, 32) && !growHeld(mem, v, 32, gasLeft)) [[unlikely]] {
      const Grown grown = growMemory(mem, v, 32, gasLeft);
      gasLeft -= grown.cost;
      if (grown.growth == Growth::ByEntry) goto charged;
      if (grown.growth == Growth::OutOfGas) goto outOfGas;
    }
    v = u256::LoadBigEndian32(mem.Data().data() + v.Uint64());
    ++pc;
    OSTRIM_NEXT();
  }
  OSTRIM_ENTER(opMstore, 2, 0, 3) {
    const Int& offset = sp[-1];
    if (!inMemory(mem, offset, 32) && !growHeld(mem, offset, 32, gasLeft)) [[unlikely]] {
      const Grown grown = growMemory(mem, offset, 32, gasLeft);
      gasLeft -= grown.cost;
      if (grown.growth == Growth::ByEntry) goto charged;
      if (grown.growth == Growth::OutOfGas) goto outOfGas;
    }
    u256::StoreBigEndian32(sp[-2], mem.Data().data() + offset.Uint64());
    sp -= 2;
    ++pc;
    OSTRIM_NEXT();
  }
  OSTRIM_ENTER(opMstore8, 2, 0, 3) {
    const Int& offset = sp[-1];
    if (!inMemory(mem, offset, 1) && !growHeld(mem, offset, 1, gasLeft)) [[unlikely]] {
      const Grown grown = growMemory(mem, offset, 1, gasLeft);
      gasLeft -= grown.cost;
      if (grown.growth == Growth::ByEntry) goto charged;
      if (grown.growth == Growth::OutOfGas) goto outOfGas;
    }
    mem.Data()[offset.Uint64()] = static_cast<std::uint8_t>(sp[-2].limbs[0]);
    sp -= 2;
    ++pc;
    OSTRIM_NEXT();
  }
  // Jumps to a valid destination; the entry itself fails the others and stops a cancelled loop.
  OSTRIM_ENTER(opJump, 1, 0, 8) {
    const Int& dest = sp[-1];
    if (!contract.validJumpdest(dest).valid) goto charged;
    const std::uint64_t to = dest.Uint64();
    if (to <= pc && evm->Cancelled()) goto charged;
    --sp;
    pc = to;
    OSTRIM_NEXT();
  }
  OSTRIM_ENTER(opJumpi, 2, 0, 10) {
    if (sp[-2].IsZero()) {
      sp -= 2;
      ++pc;
      OSTRIM_NEXT();
    }
    const Int& dest = sp[-1];
    if (!contract.validJumpdest(dest).valid) goto charged;
    const std::uint64_t to = dest.Uint64();
    if (to <= pc && evm->Cancelled()) goto charged;
    sp -= 2;
    pc = to;
    OSTRIM_NEXT();
  }
  OSTRIM_ENTER(opPc, 0, 1, 2) {
    *sp++ = Int(pc);
    ++pc;
    OSTRIM_NEXT();
  }
  OSTRIM_ENTER(opMsize, 0, 1, 2) {
    *sp++ = Int(static_cast<std::uint64_t>(mem.Len()));
    ++pc;
    OSTRIM_NEXT();
  }
  // What is left after this instruction's own cost.
  OSTRIM_ENTER(opGas, 0, 1, 2) {
    *sp++ = Int(gasLeft);
    ++pc;
    OSTRIM_NEXT();
  }
  OSTRIM_ENTER(opJumpdest, 0, 0, 1) {
    ++pc;
    OSTRIM_NEXT();
  }
  OSTRIM_ENTER(opPush0, 0, 1, 2) {
    *sp++ = Int();
    ++pc;
    OSTRIM_NEXT();
  }
  OSTRIM_ENTER(opPush1, 0, 1, 3) {
    *sp++ = Int(code[pc + 1]);
    pc += 2;
    OSTRIM_NEXT();
  }
#define OSTRIM_BODY(n)                                \
  OSTRIM_ENTER(push##n, 0, 1, 3) {                    \
    u256::LoadBigEndianInto<(n)>(*sp++, code + pc + 1); \
    pc += (n) + 1;                                    \
    OSTRIM_NEXT();                                    \
  }
  OSTRIM_FAST_2_32(OSTRIM_BODY)
#undef OSTRIM_BODY
#define OSTRIM_BODY(n)                       \
  OSTRIM_ENTER(dup##n, n, (n) + 1, 3) {      \
    copyWord(*sp, sp[-(n)]);                 \
    ++sp;                                    \
    ++pc;                                    \
    OSTRIM_NEXT();                           \
  }                                          \
  OSTRIM_ENTER(swap##n, (n) + 1, (n) + 1, 3) { \
    swapWords(sp[-1], sp[-(n) - 1]);         \
    ++pc;                                    \
    OSTRIM_NEXT();                           \
  }
  OSTRIM_FAST_1_16(OSTRIM_BODY)
#undef OSTRIM_BODY

outOfLine: {
  // Any other entry: its checks as the table loop makes them, then its own functions.
  const operation& o = (*jt_)[op];
  const int depth = static_cast<int>(sp - base);
  if (depth < o.numPop) goto underflow;
  if (depth > o.maxStack) goto overflow;
  if (gasLeft < o.constantGas) goto outOfGas;
  gasLeft -= o.constantGas;
}
charged: {
  // The entry's own functions, with the stack and the gas where they expect them.
  stack.SetLen(static_cast<int>(sp - base));
  contract.Gas = gasLeft;
  const operation& o = (*jt_)[op];
  if (o.dynamicGas != nullptr) {
    std::uint64_t cost = 0;
    err = chargeDynamic(o, scope, cost);
  }
  if (fast_->nests[op] && err == nullptr) {
    pcInOut = pc;
    return &nestedEntryToken();
  }
  std::uint64_t pcSlot = pc;
  if (err == nullptr) err = o.execute(pcSlot, *this, scope);
  gasLeft = contract.Gas;
  sp = base + stack.Len();
  if (err != nullptr) [[unlikely]] return err;
  pc = pcSlot + 1;
  OSTRIM_NEXT();
}
underflow:
  err = &ErrStackUnderflow();
  goto done;
overflow:
  err = &ErrStackOverflow();
  goto done;
outOfGas:
  err = &ErrOutOfGas();
done:
  stack.SetLen(static_cast<int>(sp - base));
  contract.Gas = gasLeft;
  return err;
#undef OSTRIM_NEXT
#undef OSTRIM_ENTER
}
#pragma GCC diagnostic pop

}  // namespace ostrim::vm
