// Arithmetic, comparison, bitwise and hashing instructions: the result overwrites the last
// operand's slot.

#include "core/vm/instruction_bodies.h"
#include "core/vm/instructions.h"

namespace ostrim::vm {

// The operands are read where they lie: a copy of a word just written limb by limb would be
// read back whole, which the processor cannot forward from its store buffer.
#define OSTRIM_BINARY_OP(name, code, gas, stmt)                      \
  Status name(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) { \
    Stack& st = *scope.Stack;                                         \
    const Int& x = st.Back(0);                                        \
    Int& y = st.Back(1);                                              \
    stmt;                                                             \
    st.Drop(1);                                                       \
    return nullptr;                                                   \
  }
// Turns a plain expression into the statement form above. The expression may read both x and y,
// because y is assigned only after it has been evaluated. The in-place list supplies whole
// statements that write y themselves.
#define OSTRIM_BINARY_RESULT(name, code, gas, expr) OSTRIM_BINARY_OP(name, code, gas, y = (expr))
OSTRIM_VM_BINARY_OPS(OSTRIM_BINARY_RESULT)
OSTRIM_VM_BINARY_INPLACE_OPS(OSTRIM_BINARY_OP)
#undef OSTRIM_BINARY_RESULT
#undef OSTRIM_BINARY_OP

#define OSTRIM_TERNARY_OP(name, code, gas, fn)                       \
  Status name(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) { \
    Stack& st = *scope.Stack;                                         \
    modularInto<&fn>(st.Back(0), st.Back(1), st.Back(2));             \
    st.Drop(2);                                                       \
    return nullptr;                                                   \
  }
OSTRIM_VM_TERNARY_OPS(OSTRIM_TERNARY_OP)
#undef OSTRIM_TERNARY_OP

Status opExp(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int base = st.Pop();
  Int& exponent = st.Peek();
  // The order of the tests settles the overlaps: a zero exponent comes first, so 0^0 gives 1 and
  // not 0.
  if (exponent.IsZero()) {
    exponent = Int(1);
  } else if (base.IsZero()) {
    exponent = Int();
  } else if (exponent == Int(1)) {
    exponent = base;
  } else if (base == Int(1)) {
    exponent = Int(1);
  } else if (base == Int(2)) {
    // A power of two is a single shifted bit: 2^8 becomes 1 << 8 = 256. From 2^256 on the bit has
    // left the word and the result is 0. The IsUint64 test must come first, or an exponent of 2^64
    // + 3 would pass as 3.
    exponent = exponent.IsUint64() && exponent.Uint64() < 256
                   ? Shl(Int(1), static_cast<unsigned>(exponent.Uint64()))
                   : Int();
  } else {
    exponent = Exp(base, exponent);
  }
  return nullptr;
}

#define OSTRIM_UNARY_OP(name, code, gas, expr)                       \
  Status name(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) { \
    Int& x = scope.Stack->Peek();                                     \
    x = (expr);                                                       \
    return nullptr;                                                   \
  }
OSTRIM_VM_UNARY_OPS(OSTRIM_UNARY_OP)
#undef OSTRIM_UNARY_OP

Status opKeccak256(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int offset = st.Pop();
  Int& size = st.Peek();
  // A view, not a copy: it relies on the interpreter having grown the memory over this range
  // before the call. It must be taken before size, which is also the result slot, is overwritten.
  const std::span<const std::uint8_t> data = scope.Memory->GetPtr(offset.Uint64(), size.Uint64());
  // The hasher belongs to the interpreter and serves one hash after another, so what the last one
  // absorbed has to go first.
  in.hasher.Reset();
  in.hasher.absorb(data);
  in.hasher.digest(std::span<std::uint8_t, 32>(in.hasherBuf.data(), 32));
  // hasherBuf is scratch space that opSload and opSstore also fill, so the digest is turned into a
  // word at once.
  size = hashToWord(in.hasherBuf);
  return nullptr;
}

}  // namespace ostrim::vm
