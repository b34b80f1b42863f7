// Arithmetic, comparison, bitwise and hashing instructions: the result overwrites the last
// operand's slot.

#include "core/vm/instructions.h"

namespace ostrim::vm {

namespace {
constexpr Int boolWord(bool b) { return Int(b ? 1 : 0); }

// ADD and SUB write limb by limb into the result slot: no whole-word temporary that the
// compiler would assemble from limbs and read back at once.
inline void addInto(const Int& x, Int& y) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t s = x.limbs[i] + y.limbs[i];
    const std::uint64_t c1 = s < x.limbs[i];
    y.limbs[i] = s + carry;
    carry = c1 | (y.limbs[i] < s);
  }
}

inline void subInto(const Int& x, Int& y) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t d = x.limbs[i] - y.limbs[i];
    const std::uint64_t b1 = x.limbs[i] < y.limbs[i];
    y.limbs[i] = d - borrow;
    borrow = b1 | (d < borrow);
  }
}
}  // namespace

Status opAdd(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  addInto(st.Back(0), st.Back(1));
  st.Drop(1);
  return nullptr;
}

Status opSub(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  subInto(st.Back(0), st.Back(1));
  st.Drop(1);
  return nullptr;
}

Status opSignExtend(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Stack& st = *scope.Stack;
  u256::SignExtendInPlace(st.Back(0), st.Back(1));
  st.Drop(1);
  return nullptr;
}

// The operands are read where they lie: a copy of a word just written limb by limb would be
// read back whole, which the processor cannot forward from its store buffer.
#define OSTRIM_BINARY_OP(name, expr)                                     \
  Status name(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {    \
    Stack& st = *scope.Stack;                                            \
    const Int& x = st.Back(0);                                           \
    Int& y = st.Back(1);                                                 \
    y = (expr);                                                          \
    st.Drop(1);                                                          \
    return nullptr;                                                      \
  }

OSTRIM_BINARY_OP(opMul, x * y)
OSTRIM_BINARY_OP(opDiv, x / y)
OSTRIM_BINARY_OP(opSdiv, SDiv(x, y))
OSTRIM_BINARY_OP(opMod, x % y)
OSTRIM_BINARY_OP(opSmod, SMod(x, y))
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

namespace {
// ADDMOD and MULMOD: x, y and the modulus m, whose slot takes the result; 0 for a zero modulus.
template <Int (*F)(const Int&, const Int&, const Int&)>
Status modular(ScopeContext& scope) {
  Stack& st = *scope.Stack;
  const Int x = st.Pop();
  const Int y = st.Pop();
  Int& m = st.Peek();
  m = m.IsZero() ? Int() : F(x, y, m);
  return nullptr;
}
}  // namespace

Status opAddmod(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  return modular<&u256::AddMod>(scope);
}

Status opMulmod(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  return modular<&u256::MulMod>(scope);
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
