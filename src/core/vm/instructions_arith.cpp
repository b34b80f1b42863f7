// Arithmetic, comparison, bitwise and hashing instructions: the result overwrites the last
// operand's slot.

#include "core/vm/instructions.h"

namespace ostrim::vm {

namespace {
constexpr Int boolWord(bool b) { return Int(b ? 1 : 0); }
}  // namespace

#define OSTRIM_BINARY_OP(name, expr)                                     \
  Status name(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {    \
    Stack& st = *scope.Stack;                                            \
    const Int x = st.Pop();                                              \
    Int& y = st.Peek();                                                  \
    y = (expr);                                                          \
    return nullptr;                                                      \
  }

OSTRIM_BINARY_OP(opAdd, x + y)
OSTRIM_BINARY_OP(opMul, x * y)
OSTRIM_BINARY_OP(opSub, x - y)
OSTRIM_BINARY_OP(opDiv, x / y)
OSTRIM_BINARY_OP(opSdiv, SDiv(x, y))
OSTRIM_BINARY_OP(opMod, x % y)
OSTRIM_BINARY_OP(opSmod, SMod(x, y))
OSTRIM_BINARY_OP(opSignExtend, SignExtend(x, y))
OSTRIM_BINARY_OP(opLt, boolWord(x < y))
OSTRIM_BINARY_OP(opGt, boolWord(x > y))
OSTRIM_BINARY_OP(opSlt, boolWord(Slt(x, y)))
OSTRIM_BINARY_OP(opSgt, boolWord(Sgt(x, y)))
OSTRIM_BINARY_OP(opEq, boolWord(x == y))
OSTRIM_BINARY_OP(opAnd, x & y)
OSTRIM_BINARY_OP(opOr, x | y)
OSTRIM_BINARY_OP(opXor, x ^ y)
OSTRIM_BINARY_OP(opByte, Byte(x, y))
OSTRIM_BINARY_OP(opSHL, Shl(y, x))
OSTRIM_BINARY_OP(opSHR, Shr(y, x))
OSTRIM_BINARY_OP(opSAR, Sar(y, x))

#undef OSTRIM_BINARY_OP

Status opAddmod(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int x = st.Pop();
  const Int y = st.Pop();
  Int& m = st.Peek();
  m = m.IsZero() ? Int() : AddMod(x, y, m);
  return nullptr;
}

Status opMulmod(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int x = st.Pop();
  const Int y = st.Pop();
  Int& m = st.Peek();
  m = m.IsZero() ? Int() : MulMod(x, y, m);
  return nullptr;
}

Status opExp(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int base = st.Pop();
  Int& exponent = st.Peek();
  if (exponent.IsZero()) {
    exponent = Int(1);
  } else if (base.IsZero()) {
    exponent = Int();
  } else if (exponent == Int(1)) {
    exponent = base;
  } else if (base == Int(1)) {
    exponent = Int(1);
  } else if (base == Int(2)) {
    exponent = exponent.IsUint64() && exponent.Uint64() < 256
                   ? Shl(Int(1), static_cast<unsigned>(exponent.Uint64()))
                   : Int();
  } else {
    exponent = Exp(base, exponent);
  }
  return nullptr;
}

Status opIszero(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Int& x = scope.Stack->Peek();
  x = boolWord(x.IsZero());
  return nullptr;
}

Status opNot(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Int& x = scope.Stack->Peek();
  x = ~x;
  return nullptr;
}

Status opKeccak256(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int offset = st.Pop();
  Int& size = st.Peek();
  const std::span<const std::uint8_t> data = scope.Memory->GetPtr(offset.Uint64(), size.Uint64());
  in.hasher.Reset();
  in.hasher.absorb(data);
  in.hasher.digest(std::span<std::uint8_t, 32>(in.hasherBuf.data(), 32));
  size = hashToWord(in.hasherBuf);
  return nullptr;
}

}  // namespace ostrim::vm
