/*
 * Builds the EVM's error values on first use and hands out references to them, so callers can keep
 * pointers and compare by identity. The macro defines one accessor per fixed text, while undefined
 * instructions share a table of 256 errors indexed by the instruction byte. Their text is composed
 * from the stored opcode only when message() is called.
 */
#include "core/vm/errors.h"

#include <array>

#include "base/format.h"
#include "base/immortal.h"

namespace ostrim::vm {

// Never destroyed: a frame may still be returning one while the process exits.
#define OSTRIM_VM_ERROR(name, text)                    \
  const Error& name() {                                \
    static const Immortal<Error> err(NewError(text)); \
    return err.get();                                  \
  }

// Each accessor has a static of its own, so errBlake2FInputLength and errBLSInputLength stay
// distinct errors although their texts are equal.
OSTRIM_VM_ERROR(ErrOutOfGas, "out of gas")
OSTRIM_VM_ERROR(ErrCodeStorageOutOfGas, "contract creation code storage out of gas")
OSTRIM_VM_ERROR(ErrMaxCallDepthExceeded, "max call depth exceeded")
OSTRIM_VM_ERROR(ErrInsufficientBalance, "insufficient balance for transfer")
OSTRIM_VM_ERROR(ErrContractAddressCollision, "contract address collision")
OSTRIM_VM_ERROR(ErrExecutionReverted, "execution reverted")
OSTRIM_VM_ERROR(ErrMaxCodeSizeExceeded, "max code size exceeded")
OSTRIM_VM_ERROR(ErrInvalidJumpDestination, "invalid jump destination")
OSTRIM_VM_ERROR(ErrWriteProtection, "write protection")
OSTRIM_VM_ERROR(ErrReturnDataOutOfBounds, "return data out of bounds")
OSTRIM_VM_ERROR(ErrGasUint64Overflow, "gas uint64 overflow")
OSTRIM_VM_ERROR(ErrInvalidCode, "invalid code")
OSTRIM_VM_ERROR(ErrNonceUint64Overflow, "nonce uint64 overflow")
OSTRIM_VM_ERROR(errStopToken, "stop token")
OSTRIM_VM_ERROR(errBadPairingSize, "bad elliptic curve pairing size")
OSTRIM_VM_ERROR(errBlake2FInputLength, "invalid input length")
OSTRIM_VM_ERROR(errBlake2FFinalFlag, "invalid final flag")
OSTRIM_VM_ERROR(errBLSInputLength, "invalid input length")
OSTRIM_VM_ERROR(errBLSFieldElementTopBytes, "invalid field element top bytes")
OSTRIM_VM_ERROR(errBLSG1Subgroup, "g1 point is not on correct subgroup")
OSTRIM_VM_ERROR(errBLSG2Subgroup, "g2 point is not on correct subgroup")
OSTRIM_VM_ERROR(ErrStackUnderflow, "stack underflow")
OSTRIM_VM_ERROR(ErrStackOverflow, "stack limit reached")
OSTRIM_VM_ERROR(ErrExecutionCancelled, "execution cancelled")

#undef OSTRIM_VM_ERROR

std::string ErrInvalidOpCode::message() const {
  return Sprintf("invalid opcode: %s", String(opcode));
}

const Error& InvalidOpCodeError(OpCode op) {
  struct All {
    std::array<Error, 256> errs;
    All() {
      // The counter is wider than a byte, because a std::uint8_t would wrap from 255 to 0 and the
      // loop would not end.
      for (unsigned i = 0; i < 256; ++i) {
        errs[i] = MakeError<ErrInvalidOpCode>(static_cast<OpCode>(i));
      }
    }
  };
  static const Immortal<All> all;
  // The cast keeps the index within 0 to 255, so opcode 0xfe picks errs[254] and no bounds check
  // is needed.
  return all.get().errs[static_cast<std::uint8_t>(op)];
}

}  // namespace ostrim::vm
