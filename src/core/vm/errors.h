#pragma once
// The EVM's execution errors. Each is made once and recognised by identity; the interpreter's
// hot path hands them around as pointers to these values (`Status`), so ending a frame costs no
// reference counting until the error leaves the interpreter.

#include <string>

#include "base/error.h"
#include "core/vm/opcodes.h"

namespace ostrim::vm {

const Error& ErrOutOfGas();                  // "out of gas"
const Error& ErrCodeStorageOutOfGas();       // "contract creation code storage out of gas"
const Error& ErrMaxCallDepthExceeded();      // "max call depth exceeded"
const Error& ErrInsufficientBalance();       // "insufficient balance for transfer"
const Error& ErrContractAddressCollision();  // "contract address collision"
const Error& ErrExecutionReverted();         // "execution reverted"
const Error& ErrMaxCodeSizeExceeded();       // "max code size exceeded"
const Error& ErrInvalidJumpDestination();    // "invalid jump destination"
const Error& ErrWriteProtection();           // "write protection"
const Error& ErrReturnDataOutOfBounds();     // "return data out of bounds"
const Error& ErrGasUint64Overflow();         // "gas uint64 overflow"
const Error& ErrInvalidCode();               // "invalid code"
const Error& ErrNonceUint64Overflow();       // "nonce uint64 overflow"
// Not a failure: ends the frame normally (STOP, RETURN, SELFDESTRUCT).
const Error& errStopToken();                 // "stop token"
const Error& errBadPairingSize();            // "bad elliptic curve pairing size"
const Error& errBlake2FInputLength();        // "invalid input length"
const Error& errBlake2FFinalFlag();          // "invalid final flag"
const Error& errBLSInputLength();            // "invalid input length" (a value of its own)
const Error& errBLSFieldElementTopBytes();   // "invalid field element top bytes"
const Error& errBLSG1Subgroup();             // "g1 point is not on correct subgroup"
const Error& errBLSG2Subgroup();             // "g2 point is not on correct subgroup"

// The interpreter loop's stack-depth failures.
const Error& ErrStackUnderflow();  // "stack underflow"
const Error& ErrStackOverflow();   // "stack limit reached"
// A frame stopped because its EVM was cancelled (at a backward jump or when a frame starts).
const Error& ErrExecutionCancelled();  // "execution cancelled"

// An instruction byte without an operation: "invalid opcode: %s".
class ErrInvalidOpCode : public ErrorImpl {
 public:
  explicit ErrInvalidOpCode(OpCode op) : opcode(op) {}
  std::string message() const override;
  static std::string_view goTypeName() { return "*vm.ErrInvalidOpCode"; }

  OpCode opcode;
};

// One value per byte, made once, so the undefined-instruction path allocates nothing.
const Error& InvalidOpCodeError(OpCode op);

// The outcome of one instruction or gas step: nullptr to go on, otherwise one of the values above
// (or another error that outlives the frame).
using Status = const Error*;

}  // namespace ostrim::vm
