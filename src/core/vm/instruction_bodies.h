#pragma once
// The bodies of the instructions that only work on stack words, written once for both loops:
// the table loop's execute functions and the fast loop's inlined cases expand the same lists.

#include <cstdint>

#include "common/u256/int.h"

namespace ostrim::vm {

using u256::Int;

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

// ADDMOD and MULMOD: the modulus slot m takes the result; 0 for a zero modulus.
template <Int (*F)(const Int&, const Int&, const Int&)>
inline void modularInto(const Int& x, const Int& y, Int& m) {
  m = m.IsZero() ? Int() : F(x, y, m);
}

// Each list entry: the execute function's name, the opcode, its constant gas in every fork's
// table, and what it does.

// Two operands, x on top and y below it; the result replaces y.
#define OSTRIM_VM_BINARY_OPS(X)              \
  X(opMul, 0x02, 5, x * y)                   \
  X(opDiv, 0x04, 5, x / y)                   \
  X(opSdiv, 0x05, 5, SDiv(x, y))             \
  X(opMod, 0x06, 5, x % y)                   \
  X(opSmod, 0x07, 5, SMod(x, y))             \
  X(opLt, 0x10, 3, boolWord(x < y))          \
  X(opGt, 0x11, 3, boolWord(x > y))          \
  X(opSlt, 0x12, 3, boolWord(Slt(x, y)))     \
  X(opSgt, 0x13, 3, boolWord(Sgt(x, y)))     \
  X(opEq, 0x14, 3, boolWord(x == y))         \
  X(opAnd, 0x16, 3, x & y)                   \
  X(opOr, 0x17, 3, x | y)                    \
  X(opXor, 0x18, 3, x ^ y)                   \
  X(opByte, 0x1a, 3, Byte(x, y))             \
  X(opSHL, 0x1b, 3, Shl(y, x))               \
  X(opSHR, 0x1c, 3, Shr(y, x))               \
  X(opSAR, 0x1d, 3, Sar(y, x))

// Two operands that update y in place.
#define OSTRIM_VM_BINARY_INPLACE_OPS(X)                  \
  X(opAdd, 0x01, 3, addInto(x, y))                       \
  X(opSub, 0x03, 3, subInto(x, y))                       \
  X(opSignExtend, 0x0b, 5, u256::SignExtendInPlace(x, y))

// One operand, replaced by the result.
#define OSTRIM_VM_UNARY_OPS(X)               \
  X(opIszero, 0x15, 3, boolWord(x.IsZero())) \
  X(opNot, 0x19, 3, ~x)

// Three operands x, y, m (top first); the result of the function replaces m.
#define OSTRIM_VM_TERNARY_OPS(X)     \
  X(opAddmod, 0x08, 8, u256::AddMod) \
  X(opMulmod, 0x09, 8, u256::MulMod)

}  // namespace ostrim::vm
