// Environment and block-information instructions.

#include "base/immortal.h"
#include "common/u256/big.h"
#include "consensus/misc/eip4844.h"
#include "core/vm/instructions.h"

namespace ostrim::vm {

namespace {

Stack& stackOf(ScopeContext& scope) { return *scope.Stack; }

// Copies data[start, start + length) to memory at memOffset, zeros past the end of data.
void copyToMemory(Memory& mem, const Int& memOffset, std::uint64_t start, const Int& length,
                  std::span<const std::uint8_t> data) {
  // Nothing is written for length 0, and the return comes before memOffset is cut to 64 bits, so
  // an empty copy may name any offset.
  const std::uint64_t n = length.Uint64();
  if (n == 0) return;
  // With 4 bytes of data, start 2 and n 5, two bytes are copied and three zeros follow. The whole
  // range is written, so no old memory shows through.
  copyPadded(data, start, mem.Slice(memOffset.Uint64(), n));
}

// CALLDATACOPY and CODECOPY: memOffset, dataOffset, length; an offset past 64 bits reads zeros.
void copyOperandsToMemory(ScopeContext& scope, std::span<const std::uint8_t> data) {
  Stack& st = *scope.Stack;
  const Int memOffset = st.Pop();
  const Int dataOffset = st.Pop();
  const Int length = st.Pop();
  // The offset is clamped, not cut to its low 64 bits: an offset of 2^64 would otherwise turn into
  // 0 and copy real data where zeros are due.
  copyToMemory(*scope.Memory, memOffset, clampStart(dataOffset), length, data);
}

// A Status is a pointer to an Error, so the object must outlive the instruction that returns it.
// It is built once, on first use, and shared after that.
const Error& errDifficultyTooLarge() {
  static const Immortal<Error> err(NewError("interpreter.evm.Context.Difficulty higher than 2^256-1"));
  return err.get();
}
// Returned when an optional field of the block context is unset, so the frame fails instead of
// going on with a made-up value.
const Error& errMissingContext() {
  static const Immortal<Error> err(NewError("vm: the block context lacks a value this instruction reads"));
  return err.get();
}

}  // namespace

Status opAddress(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  stackOf(scope).Push(addressToWord(scope.Contract->Address()));
  return nullptr;
}

Status opBalance(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Int& slot = stackOf(scope).Peek();
  // The slot is read as an address before the balance replaces it.
  slot = in.evm->IntraBlockState().GetBalance(wordToAddress(slot));
  return nullptr;
}

Status opOrigin(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  // The origin is held by the EVM and not by the frame's contract, so it does not depend on which
  // contract is running.
  stackOf(scope).Push(addressToWord(in.evm->Origin));
  return nullptr;
}

Status opCaller(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  stackOf(scope).Push(addressToWord(scope.Contract->CallerAddress));
  return nullptr;
}

Status opCallValue(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  stackOf(scope).Push(scope.Contract->Value());
  return nullptr;
}

Status opCallDataLoad(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  Int& x = stackOf(scope).Peek();
  // Cutting the offset to 64 bits would make 2^64 read from the start of the input. No input
  // reaches that far, so the answer is zero.
  if (!x.IsUint64()) {
    x = Int();
    return nullptr;
  }
  std::uint8_t buf[32];
  // Bytes past the end of the input are zeros. With 36 bytes of input and offset 10, 26 bytes are
  // real and the last 6, the low end of the word, are zero.
  copyPadded(scope.Contract->Input, x.Uint64(), buf);
  x = u256::LoadBigEndian32(buf);
  return nullptr;
}

Status opCallDataSize(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  stackOf(scope).Push(Int(scope.Contract->Input.size()));
  return nullptr;
}

Status opCallDataCopy(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  copyOperandsToMemory(scope, scope.Contract->Input);
  return nullptr;
}

Status opCodeSize(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  stackOf(scope).Push(Int(scope.Contract->Code.size()));
  return nullptr;
}

Status opCodeCopy(std::uint64_t&, EVMInterpreter&, ScopeContext& scope) {
  copyOperandsToMemory(scope, scope.Contract->Code);
  return nullptr;
}

Status opGasprice(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  stackOf(scope).Push(in.evm->GasPrice);
  return nullptr;
}

Status opExtCodeSize(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Int& slot = stackOf(scope).Peek();
  slot = Int(in.evm->IntraBlockState().GetCodeSize(wordToAddress(slot)));
  return nullptr;
}

Status opExtCodeCopy(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Stack& st = stackOf(scope);
  // The address lies above the three operands that CODECOPY also takes.
  const common::Address addr = wordToAddress(st.Pop());
  const Int memOffset = st.Pop();
  const Int codeOffset = st.Pop();
  const Int length = st.Pop();
  // A view of bytes held elsewhere, used at once for the copy and not kept.
  const std::span<const std::uint8_t> code = in.evm->IntraBlockState().GetCode(addr);
  copyToMemory(*scope.Memory, memOffset, clampStart(codeOffset), length, code);
  return nullptr;
}

Status opReturnDataSize(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  // Run empties this buffer when a frame starts, so it gives 0 until the frame has made a call or
  // creation that leaves data.
  stackOf(scope).Push(Int(in.returnData.size()));
  return nullptr;
}

Status opReturnDataCopy(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Stack& st = stackOf(scope);
  const Int memOffset = st.Pop();
  const Int dataOffset = st.Pop();
  const Int length = st.Pop();
  // Unlike the other copies, reading past the end of the return data fails the frame and is not
  // filled with zeros.
  if (!dataOffset.IsUint64()) return &ErrReturnDataOutOfBounds();
  const auto [end, overflow] = AddOverflow(dataOffset, length);
  // The end may equal the size: with 32 bytes, offset 32 and length 0 pass, while offset 1 and
  // length 32 end at 33 and fail. The overflow test catches a sum that wraps past 2^256 to a small
  // number.
  if (overflow || !end.IsUint64() || end.Uint64() > in.returnData.size()) {
    return &ErrReturnDataOutOfBounds();
  }
  const std::uint64_t start = dataOffset.Uint64();
  // The end fits in 64 bits and the sum did not wrap, so offset and length fit as well, and the
  // subspan stays inside the buffer.
  scope.Memory->Set(memOffset.Uint64(), length.Uint64(),
                    std::span<const std::uint8_t>(in.returnData).subspan(start, length.Uint64()));
  return nullptr;
}

Status opExtCodeHash(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Int& slot = stackOf(scope).Peek();
  const common::Address addr = wordToAddress(slot);
  evmtypes::IntraBlockState& state = in.evm->IntraBlockState();
  // An empty account gives 0, not the hash of empty code, so contracts can tell it from an account
  // that exists without code.
  slot = state.Empty(addr) ? Int() : hashToWord(state.GetCodeHash(addr));
  return nullptr;
}

Status opBlockhash(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Int& num = stackOf(scope).Peek();
  // No block number is that large; cutting it to 64 bits could name a real block.
  if (!num.IsUint64()) {
    num = Int();
    return nullptr;
  }
  const std::uint64_t n = num.Uint64();
  const std::uint64_t current = in.evm->Context.BlockNumber;
  // The oldest block that can be asked for. The test keeps the unsigned subtraction from wrapping:
  // at block 100 the bound is 0, at block 1000 it is 744.
  const std::uint64_t lower = current < 257 ? 0 : current - 256;
  // The current block is left out, as its hash is not known while it runs: at block 1000 the range
  // is 744 to 999. Without a GetHash function the answer is 0.
  if (n >= lower && n < current && in.evm->Context.GetHash) {
    num = hashToWord(in.evm->Context.GetHash(n));
  } else {
    num = Int();
  }
  return nullptr;
}

Status opCoinbase(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  stackOf(scope).Push(addressToWord(in.evm->Context.Coinbase));
  return nullptr;
}

Status opTimestamp(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  stackOf(scope).Push(Int(in.evm->Context.Time));
  return nullptr;
}

Status opNumber(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  stackOf(scope).Push(Int(in.evm->Context.BlockNumber));
  return nullptr;
}

Status opDifficulty(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  const evmtypes::BlockContext& ctx = in.evm->Context;
  // After the merge this opcode gives the beacon chain's random value. Whether the context carries
  // one decides the case, so a difficulty that is also set is then ignored.
  if (ctx.PrevRanDao) {
    stackOf(scope).Push(hashToWord(*ctx.PrevRanDao));
    return nullptr;
  }
  if (!ctx.Difficulty) return &errMissingContext();
  const auto [v, overflow] = u256::FromBig(*ctx.Difficulty);
  // The difficulty is a big integer and may not fit in a word; failing is better than pushing a
  // shortened number.
  if (overflow) return &errDifficultyTooLarge();
  stackOf(scope).Push(v);
  return nullptr;
}

Status opGasLimit(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  const evmtypes::BlockContext& ctx = in.evm->Context;
  // With MaxGasLimit set, the block's GasLimit field is ignored and the largest word is pushed.
  stackOf(scope).Push(ctx.MaxGasLimit ? Int::Max() : Int(ctx.GasLimit));
  return nullptr;
}

Status opChainID(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  stackOf(scope).Push(u256::FromBig(in.evm->ChainRules().ChainID).first);
  return nullptr;
}

Status opSelfBalance(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  // Gives what opBalance would give for the contract's own address, but takes no operand.
  stackOf(scope).Push(in.evm->IntraBlockState().GetBalance(scope.Contract->Address()));
  return nullptr;
}

Status opBaseFee(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  const evmtypes::BlockContext& ctx = in.evm->Context;
  if (!ctx.BaseFee) return &errMissingContext();
  stackOf(scope).Push(*ctx.BaseFee);
  return nullptr;
}

Status opBlobHash(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  Int& index = stackOf(scope).Peek();
  const std::vector<common::Hash>& hashes = in.evm->BlobHashes;
  // An index at or past the end gives 0 and no error, so a transaction without blobs reads 0 for
  // every index.
  if (index.IsUint64() && index.Uint64() < hashes.size()) {
    index = hashToWord(hashes[index.Uint64()]);
  } else {
    index = Int();
  }
  return nullptr;
}

Status opBlobBaseFee(std::uint64_t&, EVMInterpreter& in, ScopeContext& scope) {
  const evmtypes::BlockContext& ctx = in.evm->Context;
  if (!ctx.ExcessBlobGas) return &errMissingContext();
  // The context holds the excess blob gas, not the fee, so the price is worked out again each time
  // the instruction runs.
  Result<Int> fee = consensus::misc::GetBlobGasPrice(in.evm->ChainConfig(), *ctx.ExcessBlobGas);
  // This error is a value made during the call and not a lasting object, so it goes through fail
  // to become a Status.
  if (!fee) return in.fail(fee.error());
  stackOf(scope).Push(*fee);
  return nullptr;
}

}  // namespace ostrim::vm
