#pragma once
// The execute functions of every instruction. Each runs after the interpreter loop has checked
// the stack depth, charged the gas and grown the memory the instruction needs, and relies on it.

#include <cstdint>
#include <cstring>
#include <span>

#include "common/address.h"
#include "common/hash.h"
#include "common/u256/int.h"
#include "common/u256/words.h"
#include "core/vm/contract.h"
#include "core/vm/interpreter.h"

namespace ostrim::vm {

// Gas a call with value hands the callee beyond what the caller pays for.
inline constexpr std::uint64_t kCallStipend = 2300;

// An address as a word: its 20 bytes read big-endian.
inline Int addressToWord(const common::Address& a) {
  return u256::LoadBigEndian<20>(a.data());
}
// The address in a word's low 160 bits.
inline common::Address wordToAddress(const Int& w) {
  common::Address a;
  const auto b = w.Bytes32();
  std::memcpy(a.data(), b.data() + 12, 20);
  return a;
}
inline Int hashToWord(const common::Hash& h) {
  return u256::LoadBigEndian32(h.data());
}
inline common::Hash wordToHash(const Int& w) {
  common::Hash h;
  u256::StoreBigEndian32(w, h.data());
  return h;
}

#define OSTRIM_VM_OP(name) Status name(std::uint64_t& pc, EVMInterpreter& in, ScopeContext& scope)

// Arithmetic, comparison, bitwise, hashing.
OSTRIM_VM_OP(opAdd);
OSTRIM_VM_OP(opMul);
OSTRIM_VM_OP(opSub);
OSTRIM_VM_OP(opDiv);
OSTRIM_VM_OP(opSdiv);
OSTRIM_VM_OP(opMod);
OSTRIM_VM_OP(opSmod);
OSTRIM_VM_OP(opAddmod);
OSTRIM_VM_OP(opMulmod);
OSTRIM_VM_OP(opExp);
OSTRIM_VM_OP(opSignExtend);
OSTRIM_VM_OP(opLt);
OSTRIM_VM_OP(opGt);
OSTRIM_VM_OP(opSlt);
OSTRIM_VM_OP(opSgt);
OSTRIM_VM_OP(opEq);
OSTRIM_VM_OP(opIszero);
OSTRIM_VM_OP(opAnd);
OSTRIM_VM_OP(opOr);
OSTRIM_VM_OP(opXor);
OSTRIM_VM_OP(opNot);
OSTRIM_VM_OP(opByte);
OSTRIM_VM_OP(opSHL);
OSTRIM_VM_OP(opSHR);
OSTRIM_VM_OP(opSAR);
OSTRIM_VM_OP(opKeccak256);

// Environment and block.
OSTRIM_VM_OP(opAddress);
OSTRIM_VM_OP(opBalance);
OSTRIM_VM_OP(opOrigin);
OSTRIM_VM_OP(opCaller);
OSTRIM_VM_OP(opCallValue);
OSTRIM_VM_OP(opCallDataLoad);
OSTRIM_VM_OP(opCallDataSize);
OSTRIM_VM_OP(opCallDataCopy);
OSTRIM_VM_OP(opCodeSize);
OSTRIM_VM_OP(opCodeCopy);
OSTRIM_VM_OP(opGasprice);
OSTRIM_VM_OP(opExtCodeSize);
OSTRIM_VM_OP(opExtCodeCopy);
OSTRIM_VM_OP(opReturnDataSize);
OSTRIM_VM_OP(opReturnDataCopy);
OSTRIM_VM_OP(opExtCodeHash);
OSTRIM_VM_OP(opBlockhash);
OSTRIM_VM_OP(opCoinbase);
OSTRIM_VM_OP(opTimestamp);
OSTRIM_VM_OP(opNumber);
OSTRIM_VM_OP(opDifficulty);
OSTRIM_VM_OP(opGasLimit);
OSTRIM_VM_OP(opChainID);
OSTRIM_VM_OP(opSelfBalance);
OSTRIM_VM_OP(opBaseFee);
OSTRIM_VM_OP(opBlobHash);
OSTRIM_VM_OP(opBlobBaseFee);

// Stack, memory, storage, control flow.
OSTRIM_VM_OP(opStop);
OSTRIM_VM_OP(opPop);
OSTRIM_VM_OP(opMload);
OSTRIM_VM_OP(opMstore);
OSTRIM_VM_OP(opMstore8);
OSTRIM_VM_OP(opSload);
OSTRIM_VM_OP(opSstore);
OSTRIM_VM_OP(opJump);
OSTRIM_VM_OP(opJumpi);
OSTRIM_VM_OP(opPc);
OSTRIM_VM_OP(opMsize);
OSTRIM_VM_OP(opGas);
OSTRIM_VM_OP(opJumpdest);
OSTRIM_VM_OP(opTload);
OSTRIM_VM_OP(opTstore);
OSTRIM_VM_OP(opMcopy);
OSTRIM_VM_OP(opPush0);
OSTRIM_VM_OP(opUndefined);

// Calls, creation, return, self-destruct.
OSTRIM_VM_OP(opCreate);
OSTRIM_VM_OP(opCreate2);
OSTRIM_VM_OP(opCall);
OSTRIM_VM_OP(opCallCode);
OSTRIM_VM_OP(opDelegateCall);
OSTRIM_VM_OP(opStaticCall);
OSTRIM_VM_OP(opReturn);
OSTRIM_VM_OP(opRevert);
OSTRIM_VM_OP(opSelfdestruct);
OSTRIM_VM_OP(opSelfdestruct6780);

// PUSH1 reads its byte directly; the other pushes are made per width.
OSTRIM_VM_OP(opPush1);

#undef OSTRIM_VM_OP

// The immediate of a PUSHn that runs past the end of the code: the bytes there, then zeros.
template <unsigned N>
[[gnu::noinline, gnu::cold]] Int pushImmediatePastEnd(const std::uint8_t* code, std::uint64_t size,
                                                      std::uint64_t pc) {
  const std::uint64_t start = pc + 1 < size ? pc + 1 : size;
  std::uint8_t buf[N] = {};
  if (size > start) std::memcpy(buf, code + start, size - start);
  return u256::LoadBigEndian<N>(buf);
}

// The immediate of PUSHn (n = 1..32) at pc: the next n code bytes, zeros past the end of the code
// appended on the right, as one big-endian number.
template <unsigned N>
inline Int pushImmediate(const std::uint8_t* code, std::uint64_t size, std::uint64_t pc) {
  if (pc + N < size) [[likely]] return u256::LoadBigEndian<N>(code + pc + 1);
  return pushImmediatePastEnd<N>(code, size, pc);
}

// The same, written into dst.
template <unsigned N>
inline void pushImmediateInto(Int& dst, const std::uint8_t* code, std::uint64_t size,
                              std::uint64_t pc) {
  if (pc + N < size) [[likely]] {
    u256::LoadBigEndianInto<N>(dst, code + pc + 1);
  } else {
    dst = pushImmediatePastEnd<N>(code, size, pc);
  }
}

template <unsigned N>
Status makePush(std::uint64_t& pc, EVMInterpreter&, ScopeContext& scope) {
  const std::span<const std::uint8_t> code = scope.Contract->Code;
  scope.Stack->Push(pushImmediate<N>(code.data(), code.size(), pc));
  pc += N;
  return nullptr;
}

template <int N>
Status makeDup(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  scope.Stack->Dup(N);
  return nullptr;
}

// Made with n + 1 for SWAPn.
template <int N>
Status makeSwap(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  scope.Stack->Swap(N);
  return nullptr;
}

// How many jump warnings the process-wide rate limit has dropped and not yet reported.
std::uint64_t JumpWarningsDropped();

// LOGn: an event log with n topics, handed to the state (instantiated for 0 to 4).
template <int N>
Status makeLog(std::uint64_t& pc, EVMInterpreter& in, ScopeContext& scope);
extern template Status makeLog<0>(std::uint64_t&, EVMInterpreter&, ScopeContext&);
extern template Status makeLog<1>(std::uint64_t&, EVMInterpreter&, ScopeContext&);
extern template Status makeLog<2>(std::uint64_t&, EVMInterpreter&, ScopeContext&);
extern template Status makeLog<3>(std::uint64_t&, EVMInterpreter&, ScopeContext&);
extern template Status makeLog<4>(std::uint64_t&, EVMInterpreter&, ScopeContext&);

}  // namespace ostrim::vm
